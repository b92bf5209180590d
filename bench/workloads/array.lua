local a = {}
for j = 0, 7999 do a[j] = 0 end
for k = 0, 1999 do
  for j = 0, 7999 do a[j] = a[j] * 0.5 + j end
end
local t = 0
for j = 0, 7999 do t = t + a[j] end
print(string.format("%.10g", t))
