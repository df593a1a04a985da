#pragma once

#include <string>
#include <string_view>

namespace versionlib
{
	// While one lives, a fatal report of the shared decoder names this file.
	class DecodingFile
	{
	public:
		explicit DecodingFile(std::string_view a_path);
		DecodingFile(const DecodingFile&) = delete;
		DecodingFile& operator=(const DecodingFile&) = delete;
		~DecodingFile();

	private:
		std::string _previous;
	};
}
