// Linked with one floor's library whole (see CMakeLists.txt): the link fails
// where that floor calls into a floor above it.
int main()
{
    return 0;
}
