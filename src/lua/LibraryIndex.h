#pragma once

#include <memory>
#include <vector>

namespace nqlua {

struct Namespace;
struct OverloadSet;
struct TypeDescriptor;

/// The types and free functions that a VM publishes. It is filled on one thread, and only read once published.
class LibraryIndex {
public:
    LibraryIndex();

    LibraryIndex(const LibraryIndex&) = delete;
    LibraryIndex& operator=(const LibraryIndex&) = delete;

    /// Adds what the functions declare. They run once in a process, however many indexes include them.
    template <void (*... declare)(LibraryIndex&)>
    void include()
    {
        (includeOne<declare>(), ...);
    }

    void registerType(const TypeDescriptor& type);
    void registerFunction(OverloadSet& function);

    /// The free function of that name, which starts as a copy of the argument and lasts as long as the process.
    OverloadSet& declareFunction(const OverloadSet& empty);

    /// The hidden ones too.
    const std::vector<const TypeDescriptor*>& types() const { return types_; }
    const std::vector<OverloadSet*>& functions() const { return functions_; }

    /// The nameless node above the top-level namespaces.
    const Namespace& root() const { return *root_; }

private:
    template <void (*declare)(LibraryIndex&)>
    void includeOne()
    {
        static const LibraryIndex& declared = declareUnit(declare);
        merge(declared);
    }

    static const LibraryIndex& declareUnit(void (*declare)(LibraryIndex&));
    void merge(const LibraryIndex& other);

    std::shared_ptr<Namespace> root_;
    std::vector<const TypeDescriptor*> types_;
    std::vector<OverloadSet*> functions_;
};

} // namespace nqlua
