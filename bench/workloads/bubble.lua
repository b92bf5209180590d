local a = {}
local n = 5000
for i = 0, n - 1 do a[i + 1] = (i * 7919) % 5003 + 0.5 end
for i = 0, n - 2 do
  for j = 1, n - 1 - i do
    if a[j] > a[j + 1] then
      local t = a[j]
      a[j] = a[j + 1]
      a[j + 1] = t
    end
  end
end
local s = 0
for i = 1, n do s = s + a[i] * i end
print(string.format("%.10g", s))
