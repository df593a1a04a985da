#include "MessageBoxHook.h"

#include "ImportHook.h"
#include "support/Text.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace test
{
	namespace
	{
		std::string to_utf8(const wchar_t* a_text)
		{
			return a_text ? support::encode_utf8(a_text).value_or("") : std::string{ null_caption };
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
