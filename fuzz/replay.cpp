// Runs a fuzz target once over every file of the given folders, as the
// fuzzer does when it loads its corpus: the kept inputs are replayed by the
// ordinary test build (sanitizers on), without the fuzzer's own runtime.
//   replay_<target> MAX_LEN FOLDER...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s MAX_LEN FOLDER...\n", argv[0]);
        return 2;
    }
    size_t maxLen = strtoul(argv[1], nullptr, 10);
    long inputs = 0;
    for (int i = 2; i < argc; i++) {
        std::vector<std::string> names;
        if (DIR *dir = opendir(argv[i])) {
            while (dirent *e = readdir(dir))
                if (e->d_name[0] != '.')
                    names.push_back(std::string(argv[i]) + "/" + e->d_name);
            closedir(dir);
        }
        for (const std::string &name : names) {
            std::ifstream in(name, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The fuzzer cuts a longer kept input to its length limit.
            if (bytes.size() > maxLen)
                bytes.resize(maxLen);
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
            inputs++;
        }
    }
    printf("%ld inputs replayed\n", inputs);
    return inputs > 0 ? 0 : 1;
}
