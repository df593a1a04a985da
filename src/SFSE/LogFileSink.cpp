#include "SFSE/LogFileSink.h"

#include <windows.h>

#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>
#include <system_error>

#include "support/Text.h"
#include "support/UniqueHandle.h"

namespace SFSE::log
{
	namespace
	{
		// Others may read and append to the log while the plug-in holds it open.
		constexpr DWORD shared_with_others = FILE_SHARE_READ | FILE_SHARE_WRITE;

		HANDLE create_emptied(const std::filesystem::path& a_file) noexcept
		{
			return ::CreateFileW(a_file.c_str(), GENERIC_WRITE, shared_with_others, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
		}

		[[noreturn]] void fail(std::string_view a_what, const std::filesystem::path& a_file, DWORD a_error)
		{
			const auto name = support::encode_utf8(a_file.native()).value_or(std::string{});
			throw spdlog::spdlog_ex(fmt::format("{} {}: {}", a_what, name, std::system_category().message(static_cast<int>(a_error))));
		}

		// The folders are looked for only when the file cannot be made without them: once
		// they exist, as at every start but the first, the open is the only call.
		support::UniqueHandle open_emptied(const std::filesystem::path& a_file)
		{
			support::UniqueHandle file{ create_emptied(a_file) };
			if (!file.valid() && ::GetLastError() == ERROR_PATH_NOT_FOUND) {
				std::error_code ignored;
				std::filesystem::create_directories(a_file.parent_path(), ignored);
				file.reset(create_emptied(a_file));
			}
			if (!file.valid()) {
				fail("Failed opening file", a_file, ::GetLastError());
			}
			return file;
		}

		class LogFileSink final : public spdlog::sinks::base_sink<std::mutex>
		{
		public:
			explicit LogFileSink(const std::filesystem::path& a_file) :
				_path(a_file),
				_file(open_emptied(a_file))
			{}

		protected:
			void sink_it_(const spdlog::details::log_msg& a_msg) override
			{
				spdlog::memory_buf_t line;
				formatter_->format(a_msg, line);
				DWORD written = 0;
				if (!::WriteFile(_file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) || written != line.size()) {
					fail("Failed writing to file", _path, ::GetLastError());
				}
			}

			// Every line is with the system once sink_it_ returns: nothing is held back.
			void flush_() override {}

		private:
			std::filesystem::path _path;
			support::UniqueHandle _file;
		};
	}

	std::shared_ptr<spdlog::sinks::sink> make_log_file_sink(const std::filesystem::path& a_file)
	{
		return std::make_shared<LogFileSink>(a_file);
	}
}
