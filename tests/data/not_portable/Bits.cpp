// A file the portability check must refuse: a gcc built-in, then a wide float type.
int TrailingZeros(unsigned long long m) { return __builtin_ctzll(m); }
long double Wide(double x) { return x; }
