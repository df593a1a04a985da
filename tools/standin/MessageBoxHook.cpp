#include "MessageBoxHook.h"

#include "ImportHook.h"
#include "support/Text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace standin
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

	std::vector<MessageBoxCall> take_message_boxes(std::string& a_output)
	{
		std::vector<MessageBoxCall> boxes;
		std::string                 rest;
		std::size_t                 pos = 0;
		while (pos < a_output.size()) {
			const auto begin = a_output.find(box_begin, pos);
			const auto separator = a_output.find(box_separator, begin);
			const auto end = a_output.find(box_end, separator);
			if (begin == std::string::npos || separator == std::string::npos || end == std::string::npos) {
				break;
			}
			rest.append(a_output, pos, begin - pos);
			boxes.push_back({ a_output.substr(begin + 1, separator - begin - 1), a_output.substr(separator + 1, end - separator - 1) });
			pos = end + 1;
		}
		rest.append(a_output, std::min(pos, a_output.size()));
		a_output = std::move(rest);
		return boxes;
	}
}
