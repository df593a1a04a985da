#pragma once

#include <utility>

namespace support
{
	// The one owner of a view of a file mapping: unmaps it once, at the end of its life or
	// when it is given another. A null view owns nothing. The mapping's handle has an owner
	// of its own (UniqueHandle); declared before the view, it outlives it.
	class UniqueMappedView
	{
	public:
		constexpr UniqueMappedView() noexcept = default;
		explicit UniqueMappedView(void* a_view) noexcept :
			_view(a_view)
		{}

		UniqueMappedView(UniqueMappedView&& a_other) noexcept :
			_view(std::exchange(a_other._view, nullptr))
		{}

		UniqueMappedView& operator=(UniqueMappedView&& a_other) noexcept
		{
			reset(std::exchange(a_other._view, nullptr));
			return *this;
		}

		~UniqueMappedView() { reset(); }

		[[nodiscard]] void* get() const noexcept { return _view; }
		[[nodiscard]] bool  valid() const noexcept { return _view != nullptr; }

		void reset(void* a_view = nullptr) noexcept;

	private:
		void* _view{ nullptr };
	};
}
