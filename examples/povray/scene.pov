// scene.pov -- the scene of ball.lmo: a striped ball on a checkered floor.
//
// Each frame's values come from the frame file that ball.lmo writes
// (BALLnnn.INC), which povray's +HI option includes before this file:
//   povray +Iscene.pov +HIBALL005.INC +Oball005.png +W320 +H240 +A -D
// Rendered without a frame file, the scene shows the ball at rest.
#version 3.7;

#ifndef (Frame)     #declare Frame = 0;        #end
#ifndef (Ball_X)    #declare Ball_X = 0;       #end
#ifndef (Ball_Y)    #declare Ball_Y = 0;       #end
#ifndef (Ball_Spin) #declare Ball_Spin = 0;    #end

#declare Radius = 0.5;   // as radius in ball.lmo

global_settings { assumed_gamma 1.0 }
background { color rgb <0.55, 0.7, 0.9> }

camera {
  location <Ball_X * 0.4, 2.2, -7>
  look_at  <Ball_X * 0.6, 0.9, 0>
  angle 50
}

light_source { <-6, 12, -8> color rgb 1 }
light_source { <8, 6, -10> color rgb 0.3 shadowless }

plane {
  y, 0
  pigment { checker color rgb 0.85 color rgb 0.25 scale 0.75 }
  finish { diffuse 0.8 ambient 0.15 }
}

sphere {
  <0, 0, 0>, Radius
  pigment {
    gradient x
    color_map {
      [0.0 color rgb <0.9, 0.15, 0.1>]
      [0.5 color rgb <0.9, 0.15, 0.1>]
      [0.5 color rgb <1.0, 0.85, 0.2>]
      [1.0 color rgb <1.0, 0.85, 0.2>]
    }
    scale 0.5
  }
  finish { phong 0.6 ambient 0.15 }
  rotate -z * Ball_Spin   // rolling to the right turns it clockwise
  translate <Ball_X, Radius + Ball_Y, 0>
}
