function Item(unit) {
    this.unit = unit;
    this.price = 0;
}
var o = new Item('kg');
var t = 0;
var line = '';
for (var i = 0; i < 100000; i++) {
    o.price = i / 8;
    var row = o.price.toFixed(6) + ' ' + o.unit + ' no ' + i.toFixed(6);
    line = line + row + ', ';
    if (i % 40 == 39) {
        t += parseFloat(line);
        line = '';
    }
}
print(t.toFixed(6));
