#pragma once

#include "packages/PackReaders.h"

#include <functional>
#include <map>

namespace nqi {

/// The way in for every package. Filled before the first load, and used by the thread that loads packages.
class PackReaderRegistry {
public:
    /// Completes a request (opens its video camera, picks the scene's camera), or throws to refuse it.
    using Preprocessor = std::function<void(ContentContext&)>;

    /// Has the readers of "nqa", ":dir:" and ":res:". What needs the scene or the cameras, namely the reader of single
    /// scene files and the preprocessor, is registered by the runtime.
    PackReaderRegistry();

    static PackReaderRegistry& instance();

    /// The extension is in lower case, without its dot. Replaces an earlier reader of it.
    void registerReader(const std::string& extension, std::shared_ptr<PackReader> reader);

    void setPreprocessor(Preprocessor preprocessor) { preprocessor_ = std::move(preprocessor); }

    /// Preprocesses the context and hands the stream to the reader that the source name chooses. Every failure is an
    /// exception derived from std::exception, and leaves the scene as it was.
    void readPackage(std::istream& stream, ContentContext& context) const;

private:
    PackReader& chooseReader(const std::string& sourceName) const;

    std::map<std::string, std::shared_ptr<PackReader>> readers_;
    Preprocessor preprocessor_;
};

} // namespace nqi
