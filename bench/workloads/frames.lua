local cos, sin, rad = math.cos, math.sin, math.rad
for angle = 0, 19999 do
  local frame = angle + 1
  local f = io.open(string.format("F%05d.INC", frame), "w")
  local x = cos(rad(angle)) * 10
  local y = sin(rad(angle)) * 10
  f:write(string.format("# frame %05d\n", frame))
  f:write(string.format("#declare Pos = <%.10G, %.10G, %8.3f>;\n", x, y, angle))
  f:write(string.format("#declare Clock = %g;\n", angle / 20000))
  f:close()
end
