// make_ico OUTPUT PNG...: writes a Windows icon file holding the PNG pictures as they are (the
// form Windows reads since Vista), each entry's size taken from the picture's own header.
// Standard C++ only, since a cross build runs it on the build machine.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::uint32_t bigEndian32(const Bytes& in, std::size_t at) {
    return std::uint32_t{in[at]} << 24 | std::uint32_t{in[at + 1]} << 16 |
           std::uint32_t{in[at + 2]} << 8 | in[at + 3];
}

// A PNG file starts with its 8-byte signature and then the IHDR chunk: length, type, width,
// height.
bool isPng(const Bytes& file) {
    static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return file.size() > 24 &&
           std::equal(std::begin(signature), std::end(signature), file.begin()) &&
           file[12] == 'I' && file[13] == 'H' && file[14] == 'D' && file[15] == 'R';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: make_ico OUTPUT PNG...\n");
        return 2;
    }
    std::vector<Bytes> pictures;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!isPng(file) || bigEndian32(file, 16) > 256 || bigEndian32(file, 20) > 256) {
            std::fprintf(stderr, "make_ico: %s is no PNG picture of at most 256 x 256\n", argv[i]);
            return 1;
        }
        pictures.push_back(std::move(file));
    }

    Bytes out;
    put16(out, 0);  // reserved
    put16(out, 1);  // an icon, not a cursor
    put16(out, static_cast<std::uint32_t>(pictures.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
    for (const Bytes& picture : pictures) {
        // A width or height of 256 is written as 0.
        out.push_back(static_cast<std::uint8_t>(bigEndian32(picture, 16)));
        out.push_back(static_cast<std::uint8_t>(bigEndian32(picture, 20)));
        out.push_back(0);  // no palette
        out.push_back(0);  // reserved
        put16(out, 1);     // colour planes
        put16(out, 32);    // bits per pixel
        put32(out, static_cast<std::uint32_t>(picture.size()));
        put32(out, offset);
        offset += static_cast<std::uint32_t>(picture.size());
    }
    for (const Bytes& picture : pictures) out.insert(out.end(), picture.begin(), picture.end());

    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
        std::fprintf(stderr, "make_ico: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
