function Point(x, y) {
    this.x = x;
    this.y = y;
}
var t = 0;
for (var i = 0; i < 500000; i++) {
    var p = new Point(i, 1);
    t += p.x + p.y;
}
print(t.toFixed(6));
