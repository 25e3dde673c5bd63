// Links the chain's middle: adds one to what LowerFunction returns.
int LowerFunction();

int MiddleFunction() {
  return LowerFunction() + 1;
}
