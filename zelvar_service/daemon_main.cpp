// Start-up entry of the daemon (placeholder until the request frame lands).
int main() { return 1; }
