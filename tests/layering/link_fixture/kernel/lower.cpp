// Planted: the kernel calls up into the web layer; the declaration stands in for an include.
int UpperFunction();

int LowerFunction() {
  return UpperFunction() + 1;
}
