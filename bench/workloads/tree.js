function Node(depth) {
    this.v = depth;
    if (depth > 0) {
        this.l = new Node(depth - 1);
        this.r = new Node(depth - 1);
    }
}
function walk(n) {
    var s = n.v;
    for (var k in n) {
        if (k != 'v') s += walk(n[k]);
    }
    return s;
}
var t = 0;
for (var round = 0; round < 4; round++) {
    var root = new Node(14);
    t += walk(root);
}
print(t.toFixed(6));
