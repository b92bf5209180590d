local s = 0
local i = 0
local sin, sqrt, rad = math.sin, math.sqrt, math.rad
while i < 2000000 do
  s = s + sin(rad(i)) * sqrt(i)
  i = i + 1
end
print(string.format("%.10g", s))
