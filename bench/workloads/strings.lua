local s, n = '', 0
for i = 0, 39999 do
    s = s .. 'ab'
    n = n + 2
end
if s == s .. '' then print(string.format("%f", n)) end
