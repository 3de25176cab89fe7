/*
 * Builds the state of each LED on both axes once, from the board geometry and the configured
 * faults, and turns it into readings on demand. The constructor gives every LED a fixed healthy
 * level, then sets fault flags from single positions, whole blocks and broken chains; value reads
 * one LED with the caller's random source, so jitter and noise come from the frame's stream
 * sequence.
 */
#include "sim/LightField.h"

namespace tarnscope {

namespace {

// The levels are the same for every frame of a board, whatever its seed.
constexpr std::uint32_t LEVEL_SEED = 150240;

} // namespace

LightField::LightField(const BoardGeometry& geometry, const FrameFaults& faults)
    : m_noise(faults.noise)
{
    // Levels are drawn from 152 to 238, so with ±2 jitter a healthy reading stays within 150..240;
    // their own generator keeps them off every stream's sequence.
    SimRandom levels({ LEVEL_SEED });
    for (int axis : { SCAN_AXIS_X, SCAN_AXIS_Y }) {
        m_leds[axisSlot(axis)].resize(static_cast<std::size_t>(geometry.axisLength(axis)));
        for (Led& led : m_leds[axisSlot(axis)])
            led.level = levels.between(HEALTHY_VALUE_MIN + HEALTHY_JITTER, HEALTHY_VALUE_MAX - HEALTHY_JITTER);
    }

    // Positions index the axis directly and must lie inside it; marking an LED twice changes
    // nothing.
    const auto markPositions = [this](const AxisPositions& positions, bool Led::*fault) {
        for (int p : positions.x)
            m_leds[axisSlot(SCAN_AXIS_X)][static_cast<std::size_t>(p)].*fault = true;
        for (int p : positions.y)
            m_leds[axisSlot(SCAN_AXIS_Y)][static_cast<std::size_t>(p)].*fault = true;
    };
    markPositions(faults.deadEmitters, &Led::deadEmitter);
    markPositions(faults.weakReceivers, &Led::weakReceiver);

    for (int block : faults.deadEmitterBlocks.x)
        markBlock(geometry, SCAN_AXIS_X, block, &Led::deadEmitter);
    for (int block : faults.deadEmitterBlocks.y)
        markBlock(geometry, SCAN_AXIS_Y, block, &Led::deadEmitter);
    for (int block : faults.weakReceiverBlocks.x)
        markBlock(geometry, SCAN_AXIS_X, block, &Led::weakReceiver);
    for (int block : faults.weakReceiverBlocks.y)
        markBlock(geometry, SCAN_AXIS_Y, block, &Led::weakReceiver);

    // Everything upstream of a broken link gets no light (emitters) or no signal (receivers).
    for (int element = 0; element <= faults.emitterChainBreakAfter; ++element) {
        const auto [axis, block] = geometry.emitterChainElement(element);
        markBlock(geometry, axis, block, &Led::deadEmitter);
    }
    for (int element = 0; element <= faults.receiverChainBreakAfter; ++element) {
        const auto [axis, block] = geometry.receiverChainElement(element);
        markBlock(geometry, axis, block, &Led::weakReceiver);
    }
}

void LightField::markBlock(const BoardGeometry& geometry, int axis, int block, bool Led::*fault)
{
    const LedSpan span = geometry.block(axis, block);
    // Block spans are half-open: end itself is not marked.
    for (int p = span.first; p < span.end; ++p)
        m_leds[axisSlot(axis)][static_cast<std::size_t>(p)].*fault = true;
}

std::uint8_t LightField::value(int axis, int position, int scanMode, SimRandom& random) const
{
    // A scan range past the board's LEDs reads like healthy LEDs there.
    static const Led outside;
    const auto& leds = m_leds[axisSlot(axis)];
    // The outside Led has the default level 150 and no faults, so such positions read 148..152.
    const Led& state
        = position >= 0 && static_cast<std::size_t>(position) < leds.size() ? led(axis, position) : outside;
    int reading = 0;
    // Emitter faults come before receiver faults, and noise only reaches LEDs whose faults this
    // scan mode does not show; noise then picks the dark or the weak band, each half the time.
    if (state.deadEmitter && scanMode != SCAN_MODE_RX)
        reading = random.between(DARK_VALUE_MIN, DARK_VALUE_MAX);
    else if (state.weakReceiver && scanMode != SCAN_MODE_TX)
        reading = random.between(WEAK_VALUE_MIN, WEAK_VALUE_MAX);
    else if (random.chance(m_noise))
        reading = random.chance(0.5) ? random.between(DARK_VALUE_MIN, DARK_VALUE_MAX)
                                     : random.between(WEAK_VALUE_MIN, WEAK_VALUE_MAX);
    else
        reading = state.level + random.between(-HEALTHY_JITTER, HEALTHY_JITTER);
    return static_cast<std::uint8_t>(reading);
}

} // namespace tarnscope
