#include "support/Fatal.h"

#include <windows.h>

#include <cstdlib>
#include <limits>

#include "SFSE/Logger.h"
#include "support/OwnImage.h"
#include "support/SourcePath.h"
#include "support/Text.h"

namespace support
{
	namespace
	{
		constexpr std::wstring_view encoding_error_text = L"<character encoding error>";
		constexpr UINT              exit_code = 1;
		constexpr std::size_t       initial_path_length = 130;  // doubled before the first query

		std::wstring file_name_component(std::wstring_view a_path)
		{
			const auto root_length = a_path.size() >= 2 && a_path[1] == L':' ? std::size_t{ 2 } : std::size_t{ 0 };
			const auto after_root = a_path.substr(root_length);
			const auto last_separator = after_root.find_last_of(L"\\/");
			return std::wstring{ last_separator == std::wstring_view::npos ? after_root : after_root.substr(last_separator + 1) };
		}
	}

	std::wstring format_failure_text(std::string_view a_message, SourceLocation a_where)
	{
		const auto text = fmt::format("{}({}): {}", trim_source_path(a_where.file_name), a_where.line, a_message);
		return decode_utf8(text).value_or(std::wstring{ encoding_error_text });
	}

	std::wstring plugin_module_file_name()
	{
		const auto   module = static_cast<HMODULE>(own_image_base());
		std::wstring path;
		path.reserve(initial_path_length * 2);
		path.resize(initial_path_length);

		DWORD length = 0;
		do {
			path.resize(path.size() * 2);
			length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
		} while (length != 0 && length == path.size() && path.size() <= std::numeric_limits<DWORD>::max());

		if (length == 0 || length == path.size()) {
			return {};
		}
		return file_name_component(std::wstring_view{ path }.substr(0, length));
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

		SFSE::log::detail::write(SFSE::log::level::critical, a_message, a_where);
		::MessageBoxW(nullptr, body.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK);
		::TerminateProcess(::GetCurrentProcess(), exit_code);
		std::abort();  // not reached: terminating the current process does not return
	}
}
