// Stereo placement, separation and master volume: turns the chip's level curve, the six pan
// levels and the volume into the six lookup tables the renderers add up, and narrows rendered
// pairs towards their mean.
#include "engine/stereo_volume.h"

#include "engine/timing.h"

namespace plinkbox {

namespace {

constexpr PanLevels kPresets[kStereoPresets] = {
    {255, 255, 255, 255, 255, 255},  // 0: every voice on both sides
    {255, 13, 170, 170, 13, 255},    // 1: A left, B centre, C right
    {255, 13, 13, 255, 170, 170},    // 2: A left, B right, C centre
    {170, 170, 255, 13, 13, 255},    // 3: A centre, B left, C right
    {13, 255, 255, 13, 170, 170},    // 4: A right, B left, C centre
    {170, 170, 13, 255, 255, 13},    // 5: A centre, B right, C left
    {13, 255, 170, 170, 255, 13},    // 6: A right, B centre, C left
};

// The volume factor 2^(v / 255) - 1 for v = 0..255, in 1.63 fixed point (2^63 is 1), rounded to
// nearest: worked out to 80 decimal digits as exp(v / 255 * ln 2) - 1 (Python's decimal module).
// A table entry holds at most 2^23 (8355585 / 1); for every such entry and every v the product
// lies at least 2^-34 from a half, while the 63 bits are off by at most 2^23 * 2^-64 = 2^-41, so
// the product rounds as the exact factor's does (checked against the long double formula by
// tests/volume_tables_test.cpp).
constexpr uint64_t kVolumeFactor[256] = {
    0x0000000000000000u, 0x00593122e5b6f4a5u, 0x00b2a06c32d21d1au, 0x010c4e0735e1025cu,
    0x01663a1f5ba06d18u, 0x01c064e02f0f6cb4u, 0x021ace7559846d05u, 0x0275770aa2c25ab0u,
    0x02d05ecbf10dd64bu, 0x032b85e549427643u, 0x0386ec82cee8178fu, 0x03e292d0c4483d40u,
    0x043e78fb8a837ef7u, 0x049a9f2fa1a70644u, 0x04f70599a8c21b06u, 0x0553ac665dfbbeccu,
    0x05b093c29ea8573du, 0x060dbbdb675f67aau, 0x066b24ddd41159afu, 0x06c8cef7201d5511u,
    0x0726ba54a66726cfu, 0x0784e723e16d3774u, 0x07e355926b5e90bbu, 0x084205cdfe30f289u,
    0x08a0f80473b6f748u, 0x09002c63c5b647b7u, 0x095fa31a0dfdde27u, 0x09bf5c55867c594bu,
    0x0a1f584489565e83u, 0x0a7f971590fd0bd2u, 0x0ae018f73844796du, 0x0b40de183a7a4afbu,
    0x0ba1e6a7737c5090u, 0x0c0332d3dfcf376cu, 0x0c64c2cc9cb54a8bu, 0x0cc696c0e845430du,
    0x0d28aee021812881u, 0x0d8b0b59c86d412du, 0x0dedac5d7e271242u, 0x0e50921b04fc7021u,
    0x0eb3bcc240829eb2u, 0x0f172c8335ad81d2u, 0x0f7ae18e0ae6ddf0u, 0x0fdedc130825a8dau,
    0x10431c4297056acbu, 0x10a7a24d42ddafc5u, 0x110c6e63b8d9893bu, 0x117180b6c80f2023u,
    0x11d6d97761975770u, 0x123c78d698a57f07u, 0x12a25f05a29f1735u, 0x13088c35d733a4b5u,
    0x136f0098b0749552u, 0x13d5bc5fcaed352du, 0x143cbfbce5bab4b6u, 0x14a40ae1e2a43f62u,
    0x150b9e00c6332329u, 0x1573794bb7cb08dcu, 0x15db9cf501c23d58u, 0x1644092f117a0ba5u,
    0x16acbe2c77772811u, 0x1715bc1fe77a2c4cu, 0x177f033c38982492u, 0x17e893b465532df4u,
    0x18526dbb8bb325c9u, 0x18bc9184ed5e6a4cu, 0x1926ff43efb2ac82u, 0x1991b72c1bddd367u,
    0x19fcb9711ef6f06fu, 0x1a680646ca174576u, 0x1ad39de112735c10u, 0x1b3f807411742e63u,
    0x1babae3404d06182u, 0x1c1827554ea5915cu, 0x1c84ec0c7591ae4du, 0x1cf1fc8e24cc6c5eu,
    0x1d5f590f2c40c43bu, 0x1dcd01c480a685ecu, 0x1e3af6e33b9bfd6au, 0x1ea938a09bbfa903u,
    0x1f17c73204ca01bbu, 0x1f86a2ccffa75590u, 0x1ff5cba73a91b3d4u, 0x206541f6892aeb8cu,
    0x20d505f0e4969befu, 0x214517cc6b945711u, 0x21b577bf6299d6beu, 0x2226260033ed43a0u,
    0x229722c56fbf8eacu, 0x23086e45cc46dcf2u, 0x237a08b825d905d5u, 0x23ebf2537f0623b4u,
    0x245e2b4f00b3371au, 0x24d0b3e1fa34dc80u, 0x25438c43e16a14a4u, 0x25b6b4ac52d71f94u,
    0x262a2d5311c06a63u, 0x269df67008458fafu, 0x2712103b477c6aedu, 0x27867aed078c3e97u,
    0x27fb36bda7c8ed48u, 0x287043e5aece45c9u, 0x28e5a29dca9b622bu, 0x295b531ed0ae19f0u,
    0x29d155a1be1e8750u, 0x2a47aa5fb7ba9fb3u, 0x2abe51920a21df62u, 0x2b354b7229e1087eu,
    0x2bac9839b38df54du, 0x2c2438226be37defu, 0x2c9c2b663fdd717fu, 0x2d14723f44d4a2afu,
    0x2d8d0ce7b89b07f6u, 0x2e05fb9a0197ef53u, 0x2e7f3e90aee445bbu, 0x2ef8d6067866f235u,
    0x2f72c2363ef144bdu, 0x2fed035b0c5b78f6u, 0x306799b013a14cbbu, 0x30e28570b0feaa98u,
    0x315dc6d86a0c6840u, 0x31d95e22eddd190bu, 0x32554b8c1519f484u, 0x32d18f4fe21fd122u,
    0x334e29aa811c332du, 0x33cb1ad8482a6fe2u, 0x34486315b770e4ebu, 0x34c6029f793e442du,
    0x3543f9b26226f3feu, 0x35c2488b712283dcu, 0x3640ef67cfa935a2u, 0x36bfee84d1d19b57u,
    0x373f461ff66e4999u, 0x37bef676e72b9ec6u, 0x383effc778ad9ed6u, 0x38bf624faaade412u,
    0x39401e4da819a498u, 0x39c133ffc72fccdau, 0x3a42a3a4899f2f0du, 0x3ac46d7a9ca4c7a3u,
    0x3b4691c0d92a16dfu, 0x3bc910b643e38f89u, 0x3c4bea9a0d6f1addu, 0x3ccf1fab9272b1bbu,
    0x3d52b02a5bbb0b26u, 0x3dd69c561e5a6029u, 0x3e5ae46ebbc7452du, 0x3edf88b441fb98c5u,
    0x3f648966eb938812u, 0x3fe9e6c71feca8c0u, 0x406fa115734528acu, 0x40f5b892a6db134cu,
    0x417c2d7fa90bacdau, 0x4203001d9572e35du, 0x428a30adb50ad59au, 0x4311bf717e4b6ffbu,
    0x4399acaa954a1f80u, 0x4421f89acbd99ac4u, 0x44aaa38421a9c129u, 0x4533ada8c467903bu,
    0x45bd174b0fdd2f55u, 0x4646e0ad8e12119bu, 0x46d10a12f76b2e5du, 0x475b93be32cb4fe3u,
    0x47e67df255b378c8u, 0x4871c8f2a4635fdfu, 0x48fd750291fa02c1u, 0x49898265c0964f07u,
    0x4a15f1600177e24cu, 0x4aa2c235551fe0ffu, 0x4b2ff529eb71e416u, 0x4bbd8a8223d4fdb1u,
    0x4c4b82828d54d4c9u, 0x4cd9dd6fe6c2d7dfu, 0x4d689b8f1ed786e2u, 0x4df7bd255453d434u,
    0x4e874277d6229cffu, 0x4f172bcc237a38d8u, 0x4fa77967ebfe20beu, 0x50382b910fe0ad9bu,
    0x50c9428da004ee37u, 0x515abea3de2094ceu, 0x51eca01a3cddfc40u, 0x527ee7375ffe44fbu,
    0x531194421c7b89a7u, 0x53a4a78178ab2baau, 0x5438213cac603793u, 0x54cc01bb210de177u,
    0x5560494471ea195cu, 0x55f4f8206c1037bbu, 0x568a0e970ea3c227u, 0x571f8cf08af34831u,
    0x57b57375449b589cu, 0x584bc26dd1a98ee1u, 0x58e27a22fabfb92du, 0x59799addbb3716d4u,
    0x5a1124e74143af54u, 0x5aa91888ee17c1fdu, 0x5b41760c56074e46u, 0x5bda3dbb40abb4e6u,
    0x5c736fdfa90771bdu, 0x5d0d0cc3bda9eea9u, 0x5da714b1e0d36f4du, 0x5e4187f4a89915ddu,
    0x5edc66d6df09010au, 0x5f77b1a3824e8314u, 0x601368a5c4d67217u, 0x60af8c290d7391adu,
    0x614c1c78f78315e3u, 0x61e919e153113fafu, 0x628684ae24fe12d9u, 0x63245d2ba7222586u,
    0x63c2a3a64873895fu, 0x6461586aad2ace75u, 0x65007bc5aee81ff1u, 0x65a00e045cd87a9fu,
    0x66400f73fbdafd60u, 0x66e0806206a653acu, 0x6781611c2dee3a13u, 0x6822b1f058891cf5u,
    0x68c4732ca395d161u, 0x6966a51f62a1684cu, 0x6a0948171fcd1c14u, 0x6aac5c629bf4587eu,
    0x6b4fe250ced2dd2cu, 0x6bf3da30e72afaa7u, 0x6c9844524aebea14u, 0x6d3d210497583f97u,
    0x6de27097a12c7787u, 0x6e88335b74c59e7eu, 0x6f2e69a056481457u, 0x6fd513b6c1c66a2fu,
    0x707c31ef6b685b7fu, 0x7123c49b3f91e255u, 0x71cbcc0b630a66d4u, 0x72744891332409f7u,
    0x731d3a7e45e30bbcu, 0x73c6a2246a254cc4u, 0x74707fd5a7c9eb73u, 0x751ad3e43fd8fcb0u,
    0x75c59ea2acab6055u, 0x7670e063a212b158u, 0x771c997a0d8151d0u, 0x77c8ca39163292ddu,
    0x787572f41d52f891u, 0x792293febe2899dcu, 0x79d02dacce3b9ca8u, 0x7a7e40525d7ece24u,
    0x7b2ccc43b6785755u, 0x7bdbd1d55e6a8e0du, 0x7c8b515c157ce24cu, 0x7d3b4b2cd6e4e826u,
    0x7debbf9cd90f7e49u, 0x7e9caf018dca1125u, 0x7f4e19b0a26bfadau, 0x8000000000000000u,
};

// round(entry * kVolumeFactor[volume] / 2^63), ties to even, for entry < 2^31: the product in two
// 32-bit halves of the factor, as no 128-bit type is portable.
int32_t ScaledByVolume(uint32_t entry, uint8_t volume) {
    const uint64_t factor = kVolumeFactor[volume];
    const uint64_t high = entry * (factor >> 32);         // < 2^63
    const uint64_t low = entry * (factor & 0xFFFFFFFFu);  // < 2^63
    // product = high * 2^32 + low = top * 2^32 + (low mod 2^32), top < 2^64
    const uint64_t top = high + (low >> 32);
    uint64_t whole = top >> 31;
    const uint64_t rest = (top & 0x7FFFFFFFu) << 32 | (low & 0xFFFFFFFFu);  // of 2^63
    constexpr uint64_t kHalf = uint64_t{1} << 62;
    if (rest > kHalf || (rest == kHalf && (whole & 1))) ++whole;
    return static_cast<int32_t>(whole);
}

}  // namespace

PanLevels PresetPanLevels(int preset) {
    return kPresets[preset];
}

void BuildLevelTables(VolumeTableBank& bank, const PanLevels& pans, uint8_t volume, uint8_t muted) {
    const int sumLeft = pans.al + pans.bl + pans.cl;
    const int sumRight = pans.ar + pans.br + pans.cr;
    int divisor = sumLeft > sumRight ? sumLeft : sumRight;
    if (divisor == 0) divisor = 1;
    // 8355585 = 32767 * 255: the louder side reaches at most 32767 with all voices at level 31.
    const uint64_t scale = 8355585 / divisor;
    const uint8_t levels[6] = {pans.ar, pans.al, pans.br,
                               pans.bl, pans.cr, pans.cl};  // table order

    VolumeTableSet& set = bank.Spare();
    for (int table = 0; table < 6; ++table) {
        const bool silent = (muted >> (table / 2)) & 1;
        for (int i = 0; i < 32; ++i) {
            // Two separate roundings: the voice's share of the chip level on the 0..65535 scale,
            // then the table entry; the volume factor applies to the already rounded entry.
            const uint64_t share = RoundedQuotient(uint64_t{levels[table]} * LevelTable[i], 255);
            const uint64_t entry = RoundedQuotient(share * scale, 65535);
            set.entry[table][i] = silent ? 0 : ScaledByVolume(static_cast<uint32_t>(entry), volume);
        }
    }
    bank.Publish(set);
}

namespace {

// One side at weights `mine` + `theirs` = 200, without a branch, so that the loop over a block
// vectorises. Each sample is biased by 2^15 to be unsigned, which adds 2^15 * 200 to the sum and
// 2^15 (even) to the quotient: round half up is one division, and an exact half (the biased sum
// + 100 a multiple of 200) goes back to the even neighbour, whose parity the bias keeps.
inline int16_t Mixed(int own, int other, uint32_t mine, uint32_t theirs) {
    const uint32_t biased = static_cast<uint32_t>(own + 32768) * mine +
                            static_cast<uint32_t>(other + 32768) * theirs + 100;  // < 2^24
    uint32_t quotient = biased / 200;
    const uint32_t half = quotient * 200 == biased ? 1 : 0;
    quotient -= half & quotient & 1;
    return static_cast<int16_t>(static_cast<int32_t>(quotient) - 32768);
}

}  // namespace

int16_t SeparatedSample(int own, int other, int percent) {
    return Mixed(own, other, static_cast<uint32_t>(kFullSeparation + percent),
                 static_cast<uint32_t>(kFullSeparation - percent));
}

void SeparateStereo(int16_t* pcm, size_t pairs, int percent) {
    const uint32_t mine = static_cast<uint32_t>(kFullSeparation + percent);
    const uint32_t theirs = static_cast<uint32_t>(kFullSeparation - percent);
    for (size_t i = 0; i < 2 * pairs; i += 2) {
        const int left = pcm[i], right = pcm[i + 1];
        pcm[i] = Mixed(left, right, mine, theirs);
        pcm[i + 1] = Mixed(right, left, mine, theirs);
    }
}

}  // namespace plinkbox
