#pragma once

#include <filesystem>
#include <optional>
#include <string>

/// A package appended to an executable: its bytes, their count as 4 bytes little-endian, and the marker "INJ".

/// Whether the file ends with the marker. A file that cannot be read has none.
bool hasInjectedPackage(const std::filesystem::path& executable);

/// The package's bytes, or nothing when the file has no marker or its count does not fit the file.
std::optional<std::string> readInjectedPackage(const std::filesystem::path& executable);

/// The running executable.
std::filesystem::path runningExecutable();
