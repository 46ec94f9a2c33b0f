var t = 0;
for (var i = 0; i < 700000; i++) t += parseInt('12') + parseFloat('2.5');
print(t.toFixed(6));
