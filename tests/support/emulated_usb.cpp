/*
 * Emulates FTDI devices at the level of the kernel's usbfs ioctls, inside a umockdev testbed, so
 * that libusb talks to an FtdiChip object as if to hardware. EmulatedUsb::plug() attaches a
 * device's handler to its node and then announces the device; from then on each ioctl on the node
 * enters Handler::serve(). Control and bulk OUT transfers are carried out during the submit and
 * queued as finished, while bulk IN transfers wait until a reap finds a packet in the chip. One
 * mutex per handler covers the queues, the claim and the counters, for the ioctl callbacks as well
 * as for the test's setters and getters.
 */
#include "tests/support/emulated_usb.h"

#include <linux/capability.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace zdroj::test {

namespace {

constexpr std::uint16_t kFtdiVendor = 0x0403;
// The top bit of an endpoint address is the direction: 0x81 is endpoint 1 towards the host, 0x02
// is endpoint 2 towards the device. configurationDescriptor() announces these same constants that
// submit() compares with.
constexpr std::uint8_t kEndpointIn = 0x81, kEndpointOut = 0x02;
constexpr std::uint8_t kStandardIn = 0x80, kGetDescriptor = 0x06;

// Two lower-case digits per byte without separators, so {18, 1} gives "1201". The buffer has room
// for the two digits and the terminating zero.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char two[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        out += two;
    }
    return out;
}

// USB sends 16-bit numbers low byte first, so 0x0403 goes out as low() 0x03, then high() 0x04.
// Values have to fit 16 bits, since high() drops what lies above.
std::uint8_t low(unsigned value) { return static_cast<std::uint8_t>(value & 0xFF); }
std::uint8_t high(unsigned value) { return static_cast<std::uint8_t>(value >> 8); }

// Used both for the sysfs attribute written by plug() and for the control answer in
// standardRequest(), so the two agree. The string indexes 1, 2 and 3 near the end must match those
// standardRequest() serves; 0 in the serial's place says there is none.
std::vector<std::uint8_t> deviceDescriptor(const FtdiIdentity& identity) {
    // The same product id selects 512-byte bulk packets in configurationDescriptor() and speed 480
    // in plug(); the three places have to change together.
    const bool fast = identity.productId == 0x6014;
    const unsigned release = fast ? 0x0900 : 0x0600;  // tells libftdi the chip type
    return {18,
            0x01,
            0x00,
            0x02,
            0x00,
            0x00,
            0x00,
            static_cast<std::uint8_t>(fast ? 64 : 8),
            low(kFtdiVendor),
            high(kFtdiVendor),
            low(identity.productId),
            high(identity.productId),
            low(release),
            high(release),
            1,
            2,
            static_cast<std::uint8_t>(identity.serial ? 3 : 0),
            1};
}

// The third byte is the total length of the whole block: 9 for the configuration, 9 for the
// interface and 7 for each of two endpoints make 32. Adding a descriptor means changing that total
// and the count it belongs to.
std::vector<std::uint8_t> configurationDescriptor(const FtdiIdentity& identity) {
    const unsigned packet = identity.productId == 0x6014 ? 512 : 64;
    return {9,
            0x02,
            32,
            0,
            1,
            1,
            0,
            0xA0,
            45,  // one interface, 90 mA
            9,
            0x04,
            0,
            0,
            2,
            0xFF,
            0xFF,
            0xFF,
            2,  // vendor-specific, two endpoints
            7,
            0x05,
            kEndpointIn,
            0x02,
            low(packet),
            high(packet),
            0,
            7,
            0x05,
            kEndpointOut,
            0x02,
            low(packet),
            high(packet),
            0};
}

// Each char becomes a 16-bit unit with a zero high byte, which is right for ASCII text only. The
// first byte is the length with the two header bytes: "AB" gives 6, 3, 'A', 0, 'B', 0. As it is a
// single byte, the text may have at most 126 characters.
std::vector<std::uint8_t> stringDescriptor(const std::string& text) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(2 + 2 * text.size()), 0x03};
    for (char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// Raising and lowering a thread's capabilities without libcap.
bool changeDacOverride(bool keep) {
    // Version 3 of the interface spreads the capability bits over two data structs, hence the
    // array of two. Process id 0 means the calling thread, and no other thread is changed.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Either of these lets a thread read a file in spite of its mode, so both have to go together.
    const unsigned bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Lowering touches the effective set alone; the permitted set keeps the bits, which is what
    // makes raising them again possible. Raising is masked with the permitted set because the
    // kernel refuses anything beyond it.
    data[0].effective =
        keep ? (data[0].effective | (data[0].permitted & bits)) : (data[0].effective & ~bits);
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

struct UsbDevice::Handler {
    // A queue entry owns one reference to `urb` and one to `buffer`. Copying an entry copies plain
    // pointers, so just one of the copies may release them, in handBack() or dropUrbs(). `client`
    // is not a reference of its own; the `clients` list keeps it alive.
    struct Urb {
        UMockdevIoctlData* urb;
        UMockdevIoctlData* buffer;
        UMockdevIoctlClient* client;
        std::chrono::steady_clock::time_point readyAt{};  // a finished URB is reaped from then on
    };

    // The callbacks get a plain pointer to this object, so it must stay at one address for as long
    // as they can run.
    explicit Handler(UsbDevice& owner) : device(owner), base(umockdev_ioctl_base_new()) {
        g_signal_connect(base, "handle-ioctl", G_CALLBACK(onIoctl), this);
        g_signal_connect(base, "client-connected", G_CALLBACK(onConnected), this);
    }
    // Transfers that were never reaped still own their data, so the queues are emptied here before
    // the clients and the ioctl base are released.
    ~Handler() {
        dropUrbs([](const Urb&) { return true; });
        for (GObject* client : clients) g_object_unref(client);
        g_object_unref(base);
    }

    static gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        return static_cast<Handler*>(self)->serve(client);
    }
    static void onConnected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
        // Kept until the end, so that no later client takes over its address and its URBs.
        auto* handler = static_cast<Handler*>(self);
        std::lock_guard lock(handler->mutex);
        handler->clients.push_back(G_OBJECT(g_object_ref(client)));
    }

    template <typename Predicate>
    void dropUrbs(Predicate matches) {
        // The references are released inside the predicate, which works because std::erase_if
        // calls it exactly once for each element.
        for (std::deque<Urb>* queue : {&done, &reading}) {
            std::erase_if(*queue, [&](const Urb& urb) {
                if (!matches(urb)) return false;
                g_object_unref(urb.buffer);
                g_object_unref(urb.urb);
                return true;
            });
        }
    }

    gboolean serve(UMockdevIoctlClient* client) {
        const gulong request = umockdev_ioctl_client_get_request(client);
        UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        // Every way out of serve() goes through this or handBack(), so a request is completed
        // once. A failure is result -1 with a positive errno.
        auto complete = [client](long result, int error) {
            umockdev_ioctl_client_complete(client, result, error);
            return TRUE;
        };
        // A unique_lock, because the reap below has to let go of the mutex while it sleeps.
        std::unique_lock lock(mutex);
        if (unplugged) {
            // The transfers that were out when the cable went are still handed back, failed, as
            // the kernel does: a plain file cannot signal POLLERR, so libusb learns it this way.
            const bool reap = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
            std::optional<Urb> failed = reap ? takeReady(client) : std::nullopt;
            if (!failed) return complete(-1, ENODEV);
            return handBack(arg, *failed, client);
        }
        switch (request) {
            case USBDEVFS_GET_CAPABILITIES: {
                UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, 4, nullptr);
                // These flags tell libusb that it may pass a large bulk transfer as one URB, which
                // submit() then hands to the chip as a whole.
                const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION |
                                            USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                            USBDEVFS_CAP_ZERO_PACKET;
                std::memcpy(caps->data, &value, sizeof value);
                g_object_unref(caps);
                return complete(0, 0);
            }
            case USBDEVFS_GETDRIVER: {
                // The kernel binds "usbfs" to an interface claimed through a node, here or by
                // another program; otherwise no driver is bound and there is nothing to detach.
                if (!inUseElsewhere && !claimed()) return complete(-1, ENODATA);
                UMockdevIoctlData* driver =
                    umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
                auto* answer = reinterpret_cast<usbdevfs_getdriver*>(driver->data);
                std::snprintf(answer->driver, sizeof answer->driver, "usbfs");
                g_object_unref(driver);
                return complete(0, 0);
            }
            case USBDEVFS_IOCTL:  // "disconnect the driver", with none bound
                return complete(-1, ENODATA);
            case USBDEVFS_CLAIMINTERFACE:
                // As the kernel does, an interface claimed through one open node is busy for
                // every other, in this process or another, until it is released or that node is
                // closed.
                if (inUseElsewhere || (claimed() && claimedBy != client))
                    return complete(-1, EBUSY);
                // Claiming again through the node that already holds the interface succeeds and is
                // counted again, whereas refused claims are not counted.
                claimedBy = client;
                ++claims;
                return complete(0, 0);
            case USBDEVFS_RELEASEINTERFACE:
                // A node that does not hold the claim cannot take it from the one that does,
                // though its request still counts as a release.
                if (claimedBy == client) claimedBy = nullptr;
                ++releases;
                return complete(0, 0);
            case USBDEVFS_SUBMITURB: {
                const long result = submit(arg, client);
                return result < 0 ? complete(-1, static_cast<int>(-result)) : complete(0, 0);
            }
            case USBDEVFS_REAPURB:
            case USBDEVFS_REAPURBNDELAY: {
                std::optional<Urb> ready = takeReady(client);
                if (!ready) {
                    // The node is a plain file that always polls ready: without this pause
                    // libusb would ask again at once for as long as a transfer is out.
                    lock.unlock();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    lock.lock();
                    // unplug() may have run while the mutex was free. The transfers it failed stay
                    // in `done`, where a later reap collects them through the unplugged branch
                    // above.
                    if (unplugged) return complete(-1, ENODEV);
                    ready = takeReady(client);
                }
                if (!ready) return complete(-1, EAGAIN);
                return handBack(arg, *ready, client);
            }
            case USBDEVFS_DISCARDURB: {
                // The argument is the URB's address in the client's memory, so it is compared with
                // client_addr and not with the local copy's pointer.
                const gulong target = *reinterpret_cast<const gulong*>(arg->data);
                for (auto it = reading.begin(); it != reading.end(); ++it) {
                    if (it->urb->client_addr != target) continue;
                    // A cancelled read is not dropped: it moves to `done` with -ENOENT and the
                    // client still has to reap it. One that has already finished is no longer in
                    // `reading`, so discarding it gives EINVAL and it is reaped with its real
                    // outcome.
                    finish(*it, {}, -ENOENT);
                    done.push_back(*it);
                    reading.erase(it);
                    return complete(0, 0);
                }
                return complete(-1, EINVAL);
            }
        }
        // Printed so that a failing test shows which request the client library made, besides the
        // ENOTTY it gets.
        std::fprintf(stderr, "emulated USB: ioctl 0x%lx not served\n", request);
        return complete(-1, ENOTTY);
    }

    // Whether an open node holds the interface; closing the node releases it, as in the kernel.
    bool claimed() {
        // Asking a client whose node is closed is valid because `clients` still holds a reference
        // to it. The claim is therefore cleared lazily, at the next question about it.
        if (claimedBy && !umockdev_ioctl_client_get_connected(claimedBy)) claimedBy = nullptr;
        return claimedBy != nullptr;
    }

    // Completes a reap with this URB: the client's pointer comes back pointing at it.
    static gboolean handBack(UMockdevIoctlData* arg, const Urb& urb, UMockdevIoctlClient* client) {
        // The reap's argument points to a pointer variable of the client, which receives the URB's
        // address. takeReady() has already removed the entry from its queue, so the references
        // released here are the handler's last ones.
        UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        umockdev_ioctl_data_set_ptr(pointer, 0, urb.urb);
        g_object_unref(pointer);
        g_object_unref(urb.buffer);
        g_object_unref(urb.urb);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    // Takes a URB into the device: control and bulk OUT are done at once, bulk IN waits for the
    // chip's next packet. Returns the ioctl's result, with the errno as its negative.
    long submit(UMockdevIoctlData* arg, UMockdevIoctlClient* client) {
        UMockdevIoctlData* urbData =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
        // The buffer is reached through the pointer field inside the URB, which is why the struct
        // has to be resolved first.
        UMockdevIoctlData* buffer =
            umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                        static_cast<gsize>(urb->buffer_length), nullptr);
        Urb entry{urbData, buffer, client};
        if (!buffer) {
            g_object_unref(urbData);
            return -EINVAL;
        }
        // A control buffer starts with the 8-byte setup packet and the data follows. A shorter one
        // falls through to EINVAL at the end.
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length >= 8) {
            const std::uint8_t* setup = buffer->data;
            // The 16-bit fields arrive low byte first: bytes 2 and 3 holding 0x02, 0x03 make the
            // value 0x0302, which standardRequest() reads as descriptor type 3, index 2.
            const FtdiChip::Setup request{setup[0], setup[1],
                                          static_cast<std::uint16_t>(setup[2] | setup[3] << 8),
                                          static_cast<std::uint16_t>(setup[4] | setup[5] << 8),
                                          static_cast<std::uint16_t>(setup[6] | setup[7] << 8)};
            const std::span<const std::uint8_t> data(
                buffer->data + 8, static_cast<std::size_t>(urb->buffer_length - 8));
            // Standard IN requests are answered here without troubling the chip, so enumeration
            // neither counts in sentToChip nor suffers the control delay.
            const bool toTheChip = request.requestType != kStandardIn;
            if (toTheChip) ++sentToChip;
            std::optional<std::vector<std::uint8_t>> answer =
                toTheChip ? device.chip_.control(request, data) : standardRequest(request);
            // The host may ask for less than there is: a request for the first 9 bytes of the
            // 32-byte configuration gets just those 9.
            if (answer && answer->size() > request.length) answer->resize(request.length);
            // The chip has already acted on the request; the delay only holds back the reap. Other
            // finished transfers that are due can overtake this one meanwhile.
            if (request.requestType != kStandardIn)
                entry.readyAt = std::chrono::steady_clock::now() + controlDelay;
            if (answer) {
                // The update starts at the beginning of the buffer, so the setup packet is put
                // back in front of the answer. The reported length leaves it out: an 18-byte
                // descriptor writes 26 bytes and reports 18.
                std::vector<std::uint8_t> withSetup(setup, setup + 8);
                withSetup.insert(withSetup.end(), answer->begin(), answer->end());
                finish(entry, withSetup, 0, static_cast<int>(answer->size()));
            } else {
                finish(entry, {}, -EPIPE);  // a stall, as the chip answers a request it lacks
            }
            done.push_back(entry);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kEndpointOut) {
            ++sentToChip;
            device.chip_.bulkOut({buffer->data, static_cast<std::size_t>(urb->buffer_length)});
            finish(entry, {}, 0, urb->buffer_length);
            done.push_back(entry);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == kEndpointIn) {
            // The chip is not asked yet; takeReady() does that at each reap until a packet is
            // there.
            reading.push_back(entry);
        } else {
            g_object_unref(buffer);
            g_object_unref(urbData);
            return -EINVAL;
        }
        return 0;
    }

    // The value's high byte is the descriptor type and its low byte the index. Whatever returns
    // nothing here, such as the serial number's index on a device without one, ends as a stall in
    // submit().
    std::optional<std::vector<std::uint8_t>> standardRequest(const FtdiChip::Setup& request) {
        if (request.request != kGetDescriptor) return std::nullopt;
        const FtdiIdentity& identity = device.chip_.identity();
        const int type = request.value >> 8, index = request.value & 0xFF;
        if (type == 1) return deviceDescriptor(identity);
        if (type == 2) return configurationDescriptor(identity);
        if (type != 3) return std::nullopt;
        if (index == 0) return std::vector<std::uint8_t>{4, 0x03, 0x09, 0x04};  // US English
        if (index == 1) return stringDescriptor(identity.manufacturer);
        if (index == 2) return stringDescriptor(identity.product);
        if (index == 3 && identity.serial) return stringDescriptor(*identity.serial);
        return std::nullopt;
    }

    // The oldest finished URB of this client that is due, or its bulk IN once the chip has a
    // packet.
    std::optional<Urb> takeReady(UMockdevIoctlClient* client) {
        const auto now = std::chrono::steady_clock::now();
        // Finished transfers go first, so a steady flow of packets from the chip cannot hold up
        // the completion of control and bulk OUT transfers.
        for (std::deque<Urb>* queue : {&done, &reading}) {
            for (auto it = queue->begin(); it != queue->end(); ++it) {
                if (it->client != client || it->readyAt > now) continue;
                if (queue == &reading) {
                    auto* urb = reinterpret_cast<usbdevfs_urb*>(it->urb->data);
                    // A packet taken from the chip here is delivered with this reap at once, in a
                    // size limited by the client's buffer.
                    std::optional<std::vector<std::uint8_t>> packet =
                        device.chip_.bulkIn(static_cast<std::size_t>(urb->buffer_length));
                    // Reads are filled in the order they were submitted: with no packet for the
                    // oldest, the later ones are not tried.
                    if (!packet) return std::nullopt;
                    finish(*it, *packet, 0, static_cast<int>(packet->size()));
                }
                // Copied before the erase invalidates the iterator; the references now belong to
                // the caller.
                const Urb ready = *it;
                queue->erase(it);
                return ready;
            }
        }
        return std::nullopt;
    }

    // Writes the URB's outcome into the local copies, which umockdev hands back to the client
    // when the reap completes.
    static void finish(const Urb& entry, std::vector<std::uint8_t> bytes, int status,
                       int actualLength = 0) {
        // Any bytes given must fit the client's buffer; with none, as for bulk OUT and failures,
        // the buffer stays untouched.
        auto* urb = reinterpret_cast<usbdevfs_urb*>(entry.urb->data);
        if (!bytes.empty())
            umockdev_ioctl_data_update(entry.buffer, 0, bytes.data(),
                                       static_cast<gint>(bytes.size()));
        // The whole struct is written back from a copy, so the fields other than status and length
        // keep the client's values.
        usbdevfs_urb outcome = *urb;
        outcome.status = status;
        outcome.actual_length = actualLength;
        umockdev_ioctl_data_update(entry.urb, 0, reinterpret_cast<guint8*>(&outcome),
                                   sizeof outcome);
    }

    UsbDevice& device;
    UMockdevIoctlBase* base;
    // Held during the calls into the chip as well, so requests from several clients of one device
    // reach it one at a time.
    std::mutex mutex;
    // Never goes back to false: plugging in again makes a new device with its own handler.
    bool unplugged = false;
    bool inUseElsewhere = false;
    std::chrono::milliseconds controlDelay{0};
    UMockdevIoctlClient* claimedBy = nullptr;  // the open node holding the interface
    int claims = 0;
    int releases = 0;
    int sentToChip = 0;
    std::vector<GObject*> clients;
    std::deque<Urb> done;     // finished, waiting to be reaped
    std::deque<Urb> reading;  // bulk IN, waiting for the chip
};

// The number is padded to three digits, so address 7 gives /dev/bus/usb/001/007. plug() cuts this
// path and the sysfs path at fixed offsets, so their prefixes cannot change without it.
UsbDevice::UsbDevice(FtdiIdentity identity, int address) : chip_(std::move(identity)) {
    char node[32];
    std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", address);
    node_ = node;
    sysPath_ = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(address);
    handler_ = std::make_unique<Handler>(*this);
}

// Defined here because destroying the handler needs its full type, which this source file alone
// has.
UsbDevice::~UsbDevice() = default;

void UsbDevice::setInUseElsewhere(bool inUse) {
    std::lock_guard lock(handler_->mutex);
    handler_->inUseElsewhere = inUse;
}

// Changes the testbed's file, not a real device node. A thread of root gets past the mode unless
// NodeAccessDropped is in force.
void UsbDevice::setNodeAccessDenied(bool denied, const std::string& rootDir) {
    if (chmod((rootDir + node_).c_str(), denied ? 0 : 0666) != 0)
        throw std::runtime_error("cannot change the mode of " + node_);
}

// Applies to requests submitted from now on; those already queued keep the time they were given.
void UsbDevice::setControlDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(handler_->mutex);
    handler_->controlDelay = delay;
}

int UsbDevice::claims() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->claims;
}

int UsbDevice::releases() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->releases;
}

// Counts control requests other than standard IN ones, and bulk OUT transfers, when they are
// submitted and whatever the chip answers. Bulk IN is left out.
int UsbDevice::requestsToTheChip() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->sentToChip;
}

int UsbDevice::openHandles(const std::string& rootDir, pid_t process) const {
    // The preload sends the node's opens to the testbed's file, so the process's descriptors
    // show them.
    const std::filesystem::path fds = "/proc/" + std::to_string(process) + "/fd";
    const std::filesystem::path file = rootDir + node_;
    int count = 0;
    std::error_code error;
    // With the error code given, a process that has gone yields an empty range and so a count of
    // 0. A descriptor closed between listing and reading yields an empty path, which does not
    // match.
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable) == file) ++count;
    }
    return count;
}

bool UsbDevice::unplugged() const {
    std::lock_guard lock(handler_->mutex);
    return handler_->unplugged;
}

EmulatedUsb::EmulatedUsb() : testbed_(umockdev_testbed_new()) {
    if (!umockdev_in_mock_environment())
        throw std::runtime_error("EmulatedUsb needs libumockdev-preload.so in LD_PRELOAD");
}

// The testbed goes first, because the nodes it serves lead to handlers that the devices own.
EmulatedUsb::~EmulatedUsb() {
    g_object_unref(testbed_);
    devices_.clear();
}

std::string EmulatedUsb::rootDir() const {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    std::string out = root;
    g_free(root);
    return out;
}

// Addresses are not reused, and a device stays in devices_ until the end, even unplugged. The
// returned reference therefore holds for the life of this object, and since the list stores
// pointers, its growth moves no device.
UsbDevice& EmulatedUsb::plug(FtdiIdentity identity) {
    const int address = nextAddress_++;
    auto device = std::make_unique<UsbDevice>(identity, address);
    GError* error = nullptr;
    // The handler first, so that the node answers as soon as udev announces it.
    if (!umockdev_testbed_attach_ioctl(testbed_, device->node().c_str(), device->handler_->base,
                                       &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot serve " + device->node() + ": " + message);
    }
    const std::string number = std::to_string(address);
    char productId[8];
    std::snprintf(productId, sizeof productId, "%04x", identity.productId);
    const bool fast = identity.productId == 0x6014;
    // The record names the paths without "/sys" and "/dev/", hence the cuts at 4 and 5; the cut at
    // 17 leaves the padded number, such as "007". The doubled backslash writes a literal \n into
    // the record, which umockdev turns into the newline that ends a sysfs value.
    std::string entry =
        "P: " + device->sysPath().substr(4) + "\n" + "N: " + device->node().substr(5) + "\n" +
        "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n" +
        "E: DEVNAME=" + device->node() + "\n" +
        "E: BUSNUM=001\nE: DEVNUM=" + device->node().substr(17) + "\n" +
        "A: busnum=1\\n\nA: devnum=" + number + "\\n\n" + "A: speed=" + (fast ? "480" : "12") +
        "\\n\n" + "A: bConfigurationValue=1\\n\n" +
        "A: idVendor=0403\\n\nA: idProduct=" + productId + "\\n\n" +
        "A: manufacturer=" + identity.manufacturer + "\\n\n" + "A: product=" + identity.product +
        "\\n\n";
    if (identity.serial) entry += "A: serial=" + *identity.serial + "\\n\n";
    // The descriptors attribute is the device descriptor followed by the configuration, 18 + 32 =
    // 50 bytes, written as 100 hex digits.
    std::vector<std::uint8_t> descriptors = deviceDescriptor(identity);
    const std::vector<std::uint8_t> configuration = configurationDescriptor(identity);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
    entry += "H: descriptors=" + hex(descriptors) + "\n";
    if (!umockdev_testbed_add_from_string(testbed_, entry.c_str(), &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot add " + device->node() + ": " + message);
    }
    devices_.push_back(std::move(device));
    return *devices_.back();
}

void EmulatedUsb::unplug(UsbDevice& device) {
    {
        // The lock ends with this block, before the uevent, so that ioctls made in response to the
        // removal can enter serve() and get their ENODEV.
        std::lock_guard lock(device.handler_->mutex);
        UsbDevice::Handler& handler = *device.handler_;
        handler.unplugged = true;
        // What was waiting for the chip fails as it does when a device goes away.
        for (const UsbDevice::Handler::Urb& urb : handler.reading) {
            UsbDevice::Handler::finish(urb, {}, -ESHUTDOWN);
            handler.done.push_back(urb);
        }
        // Cleared without releasing anything, as the copies in `done` now own the references.
        handler.reading.clear();
    }
    // Sent while the device is still in the testbed, since the event refers to its sysfs entry.
    umockdev_testbed_uevent(testbed_, device.sysPath().c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, device.sysPath().c_str());
}

// Only the identity carries over: the result has the next address, a fresh chip and counters at
// zero, while the old reference goes on meaning the unplugged device.
UsbDevice& EmulatedUsb::plugAgain(UsbDevice& device) {
    if (!device.unplugged()) unplug(device);
    return plug(device.chip().identity());
}

// True when file modes bind this thread: a user other than root counts as bound already, and root
// has to give up the capabilities first. As these belong to a thread, the object should be
// destroyed on the thread that made it.
NodeAccessDropped::NodeAccessDropped() { dropped_ = geteuid() != 0 || changeDacOverride(false); }

NodeAccessDropped::~NodeAccessDropped() {
    // Nothing is raised for an ordinary user or when the lowering failed.
    if (geteuid() == 0 && dropped_) changeDacOverride(true);
}

}  // namespace zdroj::test
