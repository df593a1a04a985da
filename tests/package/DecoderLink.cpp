// The linker takes the decoder's functions in by name (CMakeLists.txt): the program needs
// nothing of its own.
int main()
{
	return 0;
}
