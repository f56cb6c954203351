// The emulator's command; it plays a boot scenario (filled in with the server assembly).
int main() { return 0; }
