// The tool's end of the shared fatal path: where the plug-in shows a message box, the tool
// writes the message on standard error and exits with the bad-file status.
#include "support/Fatal.h"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "Errors.h"
#include "Fatal.h"

namespace versionlib
{
	namespace
	{
		std::string& decoding_path()
		{
			static std::string path;
			return path;
		}
	}

	DecodingFile::DecodingFile(std::string_view a_path) :
		_previous(std::move(decoding_path()))
	{
		decoding_path() = a_path;
	}

	DecodingFile::~DecodingFile()
	{
		decoding_path() = std::move(_previous);
	}
}

namespace support
{
	void fail_and_terminate(std::string_view a_message, SourceLocation)
	{
		std::cout.flush();
		std::cerr << "versionlib: ";
		if (const auto& path = versionlib::decoding_path(); !path.empty()) {
			std::cerr << path << ": ";
		}
		std::cerr << a_message << std::endl;
		std::exit(versionlib::exit_bad_file);
	}
}
