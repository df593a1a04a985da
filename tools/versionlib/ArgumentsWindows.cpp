#include "Arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string_view>

namespace versionlib
{
	namespace
	{
		struct LocalFreeDeleter
		{
			void operator()(wchar_t** a_argv) const noexcept { LocalFree(a_argv); }
		};

		std::string to_utf8(std::wstring_view a_text)
		{
			const auto  length = static_cast<int>(a_text.size());
			const auto  size = WideCharToMultiByte(CP_UTF8, 0, a_text.data(), length, nullptr, 0, nullptr, nullptr);
			std::string text(static_cast<std::size_t>(size), '\0');
			WideCharToMultiByte(CP_UTF8, 0, a_text.data(), length, text.data(), size, nullptr, nullptr);
			return text;
		}
	}

	std::vector<std::string> utf8_arguments(int, char*[])
	{
		int                                                  count = 0;
		const std::unique_ptr<wchar_t* [], LocalFreeDeleter> wide { CommandLineToArgvW(GetCommandLineW(), &count) };
		std::vector<std::string>                             arguments;
		for (int i = 1; wide && i < count; ++i) {
			arguments.push_back(to_utf8(wide[i]));
		}
		return arguments;
	}
}
