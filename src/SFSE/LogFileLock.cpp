#include "SFSE/LogFileLock.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace SFSE::log
{
	namespace
	{
		constexpr std::uint64_t fnv_offset_basis = 0xCBF29CE484222325;
		constexpr std::uint64_t fnv_prime = 0x100000001B3;

		// A path is longer than a name may be, so the name holds a hash of it. The hash is
		// written out rather than the standard library's, which differs between compilers,
		// so that modules built by any of them agree.
		std::uint64_t fnv1a(std::wstring_view a_text) noexcept
		{
			std::uint64_t hash = fnv_offset_basis;
			for (const auto unit : a_text) {
				for (const auto byte : { static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8) }) {
					hash = (hash ^ byte) * fnv_prime;
				}
			}
			return hash;
		}

		std::wstring upper_case(const std::wstring& a_text)
		{
			std::wstring upper(a_text.size(), L'\0');
			const auto   length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, a_text.c_str(), static_cast<int>(a_text.size()), upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
			if (length <= 0) {
				return a_text;
			}
			upper.resize(static_cast<std::size_t>(length));
			return upper;
		}

		std::wstring lock_name(const std::filesystem::path& a_file)
		{
			return L"Local\\mq-log-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(fnv1a(upper_case(a_file.native())));
		}
	}

	LogFileLock::LogFileLock(const std::filesystem::path& a_file) noexcept
	{
		_mutex.reset(::CreateMutexW(nullptr, TRUE, lock_name(a_file).c_str()));
		_error = ::GetLastError();
		_created = _mutex.valid() && _error != ERROR_ALREADY_EXISTS;
		if (_mutex.valid() && !_created) {
			lock();  // the system hands a new lock to its creator alone
		}
	}

	void LogFileLock::lock() noexcept
	{
		::WaitForSingleObject(_mutex.get(), INFINITE);
	}

	void LogFileLock::unlock() noexcept
	{
		::ReleaseMutex(_mutex.get());
	}
}
