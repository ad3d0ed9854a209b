// The program of a layer linked alone: nothing runs; the link itself is the check that every
// object of the layer finds what it calls in the layer or the layers below it.
int main() { return 0; }
