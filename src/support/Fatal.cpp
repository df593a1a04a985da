#include "support/Fatal.h"

#include <windows.h>

#include <cstdlib>
#include <exception>

#include "support/LogRecord.h"
#include "support/OwnImage.h"
#include "support/SourcePath.h"
#include "support/Text.h"

namespace support
{
	namespace
	{
		constexpr std::wstring_view encoding_error_text = L"<character encoding error>";
		constexpr UINT              exit_code = 1;

		// The message box's caption: the file name of the module this code is linked into.
		std::wstring plugin_module_file_name()
		{
			try {
				return module_file_name(own_image_base());
			} catch (const std::exception&) {
				return {};
			}
		}
	}

	std::wstring format_failure_text(std::string_view a_message, SourceLocation a_where)
	{
		const auto text = fmt::format("{}({}): {}", trim_source_path(a_where.file_name), a_where.line, a_message);
		return decode_utf8(text).value_or(std::wstring{ encoding_error_text });
	}

	void fail_and_terminate(std::string_view a_message, SourceLocation a_where)
	{
		std::wstring body{ encoding_error_text };
		std::wstring caption;
		try {
			body = format_failure_text(a_message, a_where);
			caption = plugin_module_file_name();
		} catch (...) {
			// Out of memory while building the texts: show what we have, and still end the process.
		}

		log::write(log::level::critical, a_message, a_where);
		::MessageBoxW(nullptr, body.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK);
		::TerminateProcess(::GetCurrentProcess(), exit_code);
		std::abort();  // not reached: terminating the current process does not return
	}
}
