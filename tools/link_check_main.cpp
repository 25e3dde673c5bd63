// The program of a layer's link check: it is linked, never run. Its link fails when the layer's objects call
// into a layer above them.
int main() {
  return 0;
}
