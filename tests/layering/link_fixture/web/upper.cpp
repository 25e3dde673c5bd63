int MiddleFunction();

int UpperFunction() {
  return 1;
}

int TopFunction() {
  return MiddleFunction();
}
