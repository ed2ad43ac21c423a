// Does nothing: what starting a program costs, beside which bench/startup.sh
// sets the converters.
int main() { return 0; }
