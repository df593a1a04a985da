#pragma once

#include <windows.h>

#include <utility>

namespace support
{
	// The one owner of a Windows handle: closes it once, at the end of its life or when it
	// is given another. Both of the platform's "no handle" values, null and
	// INVALID_HANDLE_VALUE, own nothing.
	class UniqueHandle
	{
	public:
		constexpr UniqueHandle() noexcept = default;
		explicit UniqueHandle(HANDLE a_handle) noexcept :
			_handle(a_handle)
		{}

		UniqueHandle(UniqueHandle&& a_other) noexcept :
			_handle(std::exchange(a_other._handle, nullptr))
		{}

		UniqueHandle& operator=(UniqueHandle&& a_other) noexcept
		{
			reset(std::exchange(a_other._handle, nullptr));
			return *this;
		}

		~UniqueHandle() { reset(); }

		[[nodiscard]] HANDLE get() const noexcept { return _handle; }
		[[nodiscard]] bool   valid() const noexcept { return _handle != nullptr && _handle != INVALID_HANDLE_VALUE; }

		void reset(HANDLE a_handle = nullptr) noexcept
		{
			if (valid()) {
				::CloseHandle(_handle);
			}
			_handle = a_handle;
		}

		// Closes the handle now and says whether the platform did: a file's last writes can
		// fail here.
		[[nodiscard]] bool close() noexcept
		{
			const bool closed = !valid() || ::CloseHandle(_handle) != 0;
			_handle = nullptr;
			return closed;
		}

	private:
		HANDLE _handle{ nullptr };
	};
}
