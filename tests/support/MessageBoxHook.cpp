#include "MessageBoxHook.h"

#include "ImportHook.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace test
{
	namespace
	{
		std::string to_utf8(const wchar_t* a_text)
		{
			if (!a_text) {
				return std::string{ null_caption };
			}
			const auto length = ::WideCharToMultiByte(CP_UTF8, 0, a_text, -1, nullptr, 0, nullptr, nullptr);
			std::string out(static_cast<std::size_t>(length), '\0');
			::WideCharToMultiByte(CP_UTF8, 0, a_text, -1, out.data(), length, nullptr, nullptr);
			out.resize(out.size() - 1);  // the terminator
			return out;
		}

		int WINAPI report_message_box(HWND, LPCWSTR a_text, LPCWSTR a_caption, UINT)
		{
			const auto report = box_begin + to_utf8(a_text) + box_separator + to_utf8(a_caption) + box_end;
			std::fflush(stdout);
			std::fwrite(report.data(), 1, report.size(), stdout);
			std::fflush(stdout);
			return IDOK;
		}
	}

	bool intercept_message_box(void* a_module)
	{
		return replace_import(a_module, "user32.dll", "MessageBoxW", reinterpret_cast<const void*>(&report_message_box)) != nullptr;
	}
}
