var o = {};
for (var i = 0; i < 200000; i++) o[i] = i;
var t = 0;
for (var k in o) t += o[k];
print(t.toFixed(6));
