// A plug-in that exports its record only as a forwarder to another module
// (ForwardedRecord.def): the host reads the record from the file before it loads anything,
// and so finds none in this one.
extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*)
{
	return true;
}
