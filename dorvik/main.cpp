// Placeholder entry point of the player program; start-up comes with the
// process issue.
int main() { return 0; }
