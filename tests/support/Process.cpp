#include "Process.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <stdexcept>

namespace test
{
	namespace
	{
		struct Handle
		{
			HANDLE value{ nullptr };
			~Handle()
			{
				if (value && value != INVALID_HANDLE_VALUE) {
					::CloseHandle(value);
				}
			}
		};

		std::wstring quote(const std::wstring& a_argument)
		{
			std::wstring quoted = L"\"";
			for (const auto c : a_argument) {
				if (c == L'"') {
					quoted += L'\\';
				}
				quoted += c;
			}
			return quoted + L"\"";
		}

		std::wstring upper(std::wstring a_text)
		{
			std::ranges::transform(a_text, a_text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
			return a_text;
		}

		// The parent's environment with the given entries added or replaced.
		std::wstring environment_block(const std::vector<std::wstring>& a_extra)
		{
			std::map<std::wstring, std::wstring> entries;
			const auto add = [&](const std::wstring& a_entry) {
				const auto equals = a_entry.find(L'=', 1);
				if (equals != std::wstring::npos) {
					entries[upper(a_entry.substr(0, equals))] = a_entry;
				}
			};

			const auto strings = ::GetEnvironmentStringsW();
			for (auto p = strings; *p; p += std::wcslen(p) + 1) {
				add(p);
			}
			::FreeEnvironmentStringsW(strings);
			std::ranges::for_each(a_extra, add);

			std::wstring block;
			for (const auto& [name, entry] : entries) {
				block += entry;
				block += L'\0';
			}
			return block + L'\0';
		}
	}

	std::filesystem::path own_program()
	{
		std::wstring path(32768, L'\0');
		path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
		return path;
	}

	ProcessResult run_process(const std::filesystem::path& a_program, const std::vector<std::wstring>& a_arguments, const ProcessOptions& a_options)
	{
		SECURITY_ATTRIBUTES inheritable{ sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE };
		Handle              readEnd, writeEnd;
		if (!::CreatePipe(&readEnd.value, &writeEnd.value, &inheritable, 0)) {
			throw std::runtime_error("CreatePipe failed");
		}
		::SetHandleInformation(readEnd.value, HANDLE_FLAG_INHERIT, 0);

		std::wstring commandLine = quote(a_program.wstring());
		for (const auto& argument : a_arguments) {
			commandLine += L' ' + quote(argument);
		}
		auto environment = environment_block(a_options.environment);

		STARTUPINFOW startup{};
		startup.cb = sizeof(startup);
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = writeEnd.value;
		startup.hStdError = writeEnd.value;

		PROCESS_INFORMATION info{};
		const auto directory = a_options.working_directory.wstring();
		if (!::CreateProcessW(a_program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
				environment.data(), directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
			throw std::runtime_error("CreateProcessW failed");
		}
		Handle process{ info.hProcess }, thread{ info.hThread };
		::CloseHandle(writeEnd.value);
		writeEnd.value = nullptr;

		ProcessResult result;
		char          buffer[4096];
		DWORD         read = 0;
		while (::ReadFile(readEnd.value, buffer, sizeof(buffer), &read, nullptr) && read != 0) {
			result.output.append(buffer, read);
		}
		::WaitForSingleObject(process.value, INFINITE);
		::GetExitCodeProcess(process.value, &result.exit_code);
		return result;
	}
}
