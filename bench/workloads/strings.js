var s = '', n = 0;
for (var i = 0; i < 40000; i++) {
    s += 'ab';
    n += 2;
}
if (s == s + '') print(n.toFixed(6));
