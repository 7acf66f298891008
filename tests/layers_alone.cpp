// Linked with every object of one layer and only the layers below it: the link fails when the
// layer calls anything above it (the sound side the interface side, the platform either).
int main() { return 0; }
