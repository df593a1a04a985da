/*
 * Shortens a path as text alone, without asking the file system. The path is copied with forward
 * slashes, split into a root and components, and the wanted components are joined again. The
 * components are views into that copy, so it must outlive them.
 */
#include "support/SourcePath.h"

#include <algorithm>
#include <vector>

namespace support
{
	namespace
	{
		constexpr char separator = '/';

		struct SplitPath
		{
			std::string                   root;  // "D:", "/", "D:/" or empty
			std::vector<std::string_view> components;
		};

		std::string to_generic(std::string_view a_path)
		{
			std::string generic{ a_path };
			std::ranges::replace(generic, '\\', separator);
			return generic;
		}

		// Cuts the root off the front of a_path: "D:/a" yields "D:/" and leaves "a", while "D:a"
		// yields "D:".
		std::string_view take_root(std::string_view& a_path)
		{
			std::size_t length = 0;
			if (a_path.size() >= 2 && a_path[1] == ':') {
				length = 2;
			}
			if (length < a_path.size() && a_path[length] == separator) {
				++length;
			}
			const auto root = a_path.substr(0, length);
			a_path.remove_prefix(length);
			return root;
		}

		// Lexical normalisation: drops "." and empty components and resolves ".."
		// against the component before it, as far as there is one.
		SplitPath normalise(std::string_view a_generic)
		{
			SplitPath split;
			split.root = take_root(a_generic);
			const bool rooted = !split.root.empty() && split.root.back() == separator;

			while (!a_generic.empty()) {
				const auto end = std::min(a_generic.find(separator), a_generic.size());
				const auto component = a_generic.substr(0, end);
				// The last component has no separator after it, so the count is capped; removing
				// more than the view holds is undefined.
				a_generic.remove_prefix(std::min(end + 1, a_generic.size()));

				if (component.empty() || component == ".") {
					continue;
				}
				if (component == "..") {
					if (!split.components.empty() && split.components.back() != "..") {
						split.components.pop_back();
						continue;
					}
					// Nothing is left to cancel: above a root ".." is dropped, but a relative path
					// keeps it, so "a/../../b" becomes "../b".
					if (rooted) {
						continue;
					}
				}
				split.components.push_back(component);
			}
			return split;
		}

		std::string join(std::string a_prefix, auto a_first, auto a_last)
		{
			for (auto it = a_first; it != a_last; ++it) {
				if (it != a_first) {
					a_prefix += separator;
				}
				a_prefix.append(*it);
			}
			return a_prefix;
		}

		bool is_source_root(std::string_view a_component)
		{
			return a_component == "include" || a_component == "src";
		}
	}

	std::string trim_source_path(std::string_view a_file_name)
	{
		const auto  generic = to_generic(a_file_name);
		const auto  path = normalise(generic);
		const auto& parts = path.components;

		// The leftmost "include" or "src" component that has something after it.
		if (!parts.empty()) {
			// The last component is left out of the search, so "D:/x/src" stays whole, while
			// "D:/x/src/a/include/b.h" becomes "a/include/b.h".
			const auto root = std::find_if(parts.begin(), parts.end() - 1, is_source_root);
			if (root != parts.end() - 1) {
				return join({}, root + 1, parts.end());
			}
		}
		return join(path.root, parts.begin(), parts.end());
	}
}
