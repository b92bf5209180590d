local s = 0
for i = 0, 19999999 do s = s + i * 0.5 - s / 3 end
print(string.format("%.10g", s))
