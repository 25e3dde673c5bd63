// Planted: the source uses the page width without including its header. The source before it in its unity
// batch includes that header, so the build compiles; the compile-alone check of the web layer must refuse it.
int HalfPageWidth() {
  return kPageWidth / 2;
}
