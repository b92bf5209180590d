local sin, cos, sqrt = math.sin, math.cos, math.sqrt
local d = 0.0174532925199433
local s = 0
for i = 0, 2999999 do s = s + sin(i * d) + cos(i * d) + sqrt(i) end
print(string.format("%.10g", s))
