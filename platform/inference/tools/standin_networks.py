"""The stand-in networks of the program's model folder (filter/*.data).

No trained networks ship with the sources, so each model is a small network
with hand-set weights that does, in a plain classical way, what its effect's
name promises, at the input size, layout and normalisation its runner expects.
Only ordinary operators are used (convolutions with fixed kernels, per-pixel
arithmetic, min/max, constant maps in the frame of an aligned face patch), all
of which OpenCV's dnn module runs.

Units: every network first turns its normalised input back into byte values
(0..255) and works in those; YCbCr is the full-range BT.601 form of the
engine's own conversion. Networks whose result the engine lays over the photo
by smooth light (neutral grey, even skin tone, wrinkles, contour light) answer
a neutral-grey layer: 128 leaves a pixel as it is, above 128 lightens, below
darkens, and every channel carries the same value, so the layer changes
lightness and never hue.
"""
import numpy as np
from onnx import TensorProto, helper, numpy_helper

# Full-range BT.601, rows Y, Cb, Cr over R, G, B (offsets 0, 128, 128).
TO_YCC = np.array([[0.299, 0.587, 0.114], [-0.168736, -0.331264, 0.5], [0.5, -0.418688, -0.081312]])
TO_RGB = np.array([[1.0, 0.0, 1.402], [1.0, -0.344136, -0.714136], [1.0, 1.772, 0.0]])


class Net:
    """A graph under construction: every method adds nodes and answers the
    name of its output."""

    def __init__(self, light=False, means=None):
        # A light graph scales by constants (which the runtime folds into
        # the layer before) and, unless means is False, blurs by small box
        # filters rather than convolutions: nearly the same result for a
        # fraction of the time (with means False, the same result).
        self.nodes, self.inits, self.count, self.light = [], [], 0, light
        self.means = light if means is None else means

    def fresh(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def const(self, values, dtype=np.float32):
        name = self.fresh("k")
        self.inits.append(numpy_helper.from_array(np.asarray(values, dtype=dtype), name))
        return name

    def op(self, kind, inputs, out=None, **attrs):
        out = out or self.fresh(kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], name=out, **attrs))
        return out

    def conv(self, x, w, b=None, out=None, **attrs):
        w = np.asarray(w, dtype=np.float32)
        b = np.zeros(w.shape[0]) if b is None else b
        return self.op("Conv", [x, self.const(w), self.const(b)], out, kernel_shape=list(w.shape[2:]), **attrs)

    def affine(self, x, matrix, bias, out=None):
        """Per-pixel linear map of the channels (a 1 x 1 convolution)."""
        m = np.asarray(matrix, dtype=np.float64)
        return self.conv(x, m.reshape(m.shape[0], m.shape[1], 1, 1), bias, out)

    def add(self, a, b, out=None):
        return self.op("Add", [a, b], out)

    def sub(self, a, b, out=None):
        return self.op("Sub", [a, b], out)

    def mul(self, a, b, out=None):
        return self.op("Mul", [a, b], out)

    def scalar(self, x, scale=1.0, offset=0.0, channels=1, out=None):
        """x * scale + offset per channel (a grouped 1 x 1 convolution, or in
        a light graph a product and a sum with constants)."""
        if self.light:
            y = x
            if scale != 1.0 or offset == 0.0:
                y = self.op("Mul", [y, self.const(np.float32(scale))], None if offset else out)
            if offset != 0.0:
                y = self.op("Add", [y, self.const(np.float32(offset))], out)
            return y
        w = np.full((channels, 1, 1, 1), scale)
        return self.conv(x, w, np.full(channels, offset), out, group=channels)

    def relu(self, x):
        return self.op("Relu", [x])

    def at_least(self, x, floor):
        """x, raised to `floor` where it is below (a divisor kept off 0)."""
        return self.scalar(self.relu(self.scalar(x, 1.0, -floor)), 1.0, floor)

    def ramp(self, x, lo, hi):
        """0 below lo, 1 above hi, linear between."""
        t = self.scalar(x, 1.0 / (hi - lo), -lo / (hi - lo))
        return self.clamp01(t)

    def clamp01(self, x, channels=1):
        # min(max(x, 0), 1) = relu(x) - relu(x - 1)
        return self.sub(self.relu(x), self.relu(self.scalar(x, 1.0, -1.0, channels)))

    def clamp(self, x, lo, hi, channels=1, out=None):
        t = self.clamp01(self.scalar(x, 1.0 / (hi - lo), -lo / (hi - lo), channels), channels)
        return self.scalar(t, hi - lo, lo, channels, out)

    def blur(self, x, channels, sigma, radius=None):
        """Separable Gaussian over a mirrored border; in a light graph, for
        sigma up to 2, as repeated 3 x 3 means (each adds 2/3 to the
        variance; the border is averaged over the pixels inside)."""
        if self.means and sigma <= 2.0 and radius is None:
            for _ in range(max(1, int(round(1.5 * sigma * sigma)))):
                x = self.op("AveragePool", [x], kernel_shape=[3, 3], pads=[1, 1, 1, 1], strides=[1, 1])
            return x
        r = radius or max(1, int(np.ceil(2.5 * sigma)))
        g = np.exp(-(np.arange(-r, r + 1) ** 2) / (2.0 * sigma * sigma))
        g /= g.sum()
        pads = self.const(np.array([0, 0, r, r, 0, 0, r, r]), np.int64)
        p = self.op("Pad", [x, pads], mode="reflect")
        h = self.conv(p, np.tile(g.reshape(1, 1, 1, -1), (channels, 1, 1, 1)), group=channels)
        return self.conv(h, np.tile(g.reshape(1, 1, -1, 1), (channels, 1, 1, 1)), group=channels)

    def plane_map(self, values, channels=3):
        """A constant map of the patch's size, the same on every channel."""
        h, w = values.shape
        return self.const(np.tile(values.reshape(1, 1, h, w), (1, channels, 1, 1)))

    def slice_channels(self, x, first, count):
        return self.op("Slice", [x, self.const([first], np.int64), self.const([first + count], np.int64),
                                 self.const([1], np.int64)])

    def concat(self, parts, out=None):
        return self.op("Concat", parts, out, axis=1)

    def grey(self, layer, out):
        """A one-channel layer in bytes as the normalised three-channel output
        of the image runner ((byte - 127.5) / 127.5 on every channel)."""
        return self.conv(layer, np.ones((3, 1, 1, 1)) / 127.5, np.full(3, -1.0), out)


def from_signed(net, x):
    """The image runner's normalisation (-1..1) back to bytes: R, G, B."""
    return net.scalar(x, 127.5, 127.5, 3)


def ycc_of_signed(net, x):
    """Y, Cb, Cr in bytes straight from the -1..1 input."""
    return net.affine(x, TO_YCC * 127.5, TO_YCC.dot(np.full(3, 127.5)) + np.array([0.0, 128.0, 128.0]))


def luma_of_signed(net, x):
    return net.affine(x, TO_YCC[:1] * 127.5, [127.5])


def scaled_signed(net, x, gain, out=None):
    """The -1..1 input with every byte value times a constant map: (x + 1) g - 1,
    on the input itself (the product goes first, before any convolution)."""
    return net.add(net.mul(x, net.plane_map(gain)), net.plane_map(gain - 1.0), out)


def rgb_to_signed(net, rgb, out):
    return net.scalar(rgb, 1.0 / 127.5, -1.0, 3, out)


def value_info(name, dims):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, dims)


# ---- constant maps in a face patch's frame ----------------------------------

def soft_ellipse(h, w, cx, cy, rx, ry, rotate=0.0):
    """1 at the centre, falling smoothly to 0 at the ellipse's rim."""
    y, x = np.mgrid[0:h, 0:w] + 0.5
    c, s = np.cos(rotate), np.sin(rotate)
    dx, dy = x - cx, y - cy
    u, v = (c * dx + s * dy) / rx, (-s * dx + c * dy) / ry
    t = np.clip(1.0 - (u * u + v * v), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def full_ellipse(h, w, cx, cy, rx, ry):
    """1 over the inner part of the ellipse (soft_ellipse at least a half),
    falling to 0 at its rim."""
    return np.clip(2.0 * soft_ellipse(h, w, cx, cy, rx, ry), 0.0, 1.0)


def light_map(h, w, eyes, nose, mouth):
    """Contour light in a face patch from its template points: forehead, nose
    bridge, cheekbones and chin up (positive), the jaw's sides and the nose's
    flanks down (negative); -1..1."""
    (lx, ly), (rx, ry) = eyes
    d = rx - lx
    cx = (lx + rx) / 2.0
    mouth_y = (mouth[0][1] + mouth[1][1]) / 2.0
    up = (soft_ellipse(h, w, cx, ly - 0.72 * d, 0.62 * d, 0.3 * d)
          + soft_ellipse(h, w, cx, (ly + nose[1]) / 2.0, 0.1 * d, 0.42 * d)
          + 0.8 * soft_ellipse(h, w, lx - 0.08 * d, ly + 0.48 * d, 0.3 * d, 0.16 * d, -0.25)
          + 0.8 * soft_ellipse(h, w, rx + 0.08 * d, ry + 0.48 * d, 0.3 * d, 0.16 * d, 0.25)
          + 0.6 * soft_ellipse(h, w, cx, mouth_y + 0.62 * d, 0.2 * d, 0.13 * d))
    down = (soft_ellipse(h, w, lx - 0.42 * d, mouth_y - 0.05 * d, 0.16 * d, 0.55 * d, 0.35)
            + soft_ellipse(h, w, rx + 0.42 * d, mouth_y - 0.05 * d, 0.16 * d, 0.55 * d, -0.35)
            + 0.5 * soft_ellipse(h, w, cx - 0.2 * d, nose[1] - 0.12 * d, 0.06 * d, 0.3 * d)
            + 0.5 * soft_ellipse(h, w, cx + 0.2 * d, nose[1] - 0.12 * d, 0.06 * d, 0.3 * d))
    return np.clip(up, 0, 1) - np.clip(down, 0, 1)


# ---- the networks ------------------------------------------------------------

# The skin cluster on the chroma plane: its centre (Cb, Cr), the half
# length of its long axis (pale to tanned: lower Cb, higher Cr) and the half
# width across it, in levels of a pixel at DIM_LUMA or lighter.
SKIN_CENTRE = (106.0, 150.0)
SKIN_LENGTH = 20.0
SKIN_WIDTH = 8.5
# Below DIM_LUMA a pixel's chroma (its distance from grey) is scaled up by
# DIM_LUMA / Y, at most DIM_GAIN times: skin in shade or in a darker photo
# has the same hue as lit skin but less chroma, so unscaled it drifts towards
# grey and out of the cluster.
DIM_LUMA = 150.0
DIM_GAIN = 1.4


def skin_chroma(net, ycc, cr_first=False, with_uv=False, dim=True):
    """How far a pixel's chroma lies inside the skin cluster: 1 at its centre
    (SKIN_CENTRE), 0 on the rim of an ellipse whose long axis runs from pale
    to tanned skin (towards lower Cb and higher Cr, half length SKIN_LENGTH)
    and whose short axis is SKIN_WIDTH wide, so that neutral greys, lips,
    wood and orange cloth fall outside; negative beyond. The chroma of a dim
    pixel is first scaled up (see DIM_LUMA) unless `dim` is False. The
    channels are Y, Cb, Cr, or Y, Cr, Cb with cr_first. With `with_uv`, also
    answers the chroma in the ellipse's axes (along, across; each 1 where its
    axis meets the rim)."""
    along = np.array([-0.6, 0.8]) / SKIN_LENGTH
    across = np.array([0.8, 0.6]) / SKIN_WIDTH
    centre = np.array(SKIN_CENTRE) - 128.0
    order = [1, 0] if cr_first else [0, 1]
    bias = [-along.dot(centre), -across.dot(centre)]
    if dim:
        # Cb and Cr less grey's 128, each times the dim gain.
        chroma = net.affine(ycc, np.eye(3)[1:], [-128.0, -128.0])
        y = net.slice_channels(ycc, 0, 1)
        gain = net.op("Div", [net.scalar(y, 0.0, DIM_LUMA), net.at_least(y, 1.0)])
        gain = net.clamp(gain, 1.0, DIM_GAIN)
        chroma = net.mul(chroma, net.concat([gain, gain]))
        uv = net.affine(chroma, [along[order], across[order]], bias)
    else:
        # The same from Y, Cb, Cr (or Y, Cr, Cb) in one step.
        bias = [b - 128.0 * a.sum() for a, b in zip((along, across), bias)]
        uv = net.affine(ycc, [np.insert(along[order], 0, 0.0), np.insert(across[order], 0, 0.0)], bias)
    score = net.affine(net.mul(uv, uv), [[-1.0, -1.0]], [1.0])
    return (score, uv) if with_uv else score


def coarse_blur(net, x, channels, sigma):
    """A wide Gaussian blur (sigma in pixels) taken on a grid of twice the
    size (pixels averaged by two) and enlarged back bilinearly: the same
    smooth surround at a quarter of the work."""
    small = net.op("AveragePool", [x], kernel_shape=[2, 2], strides=[2, 2])
    return net.op("Resize", [net.blur(small, channels, sigma / 2.0), net.const([]), net.const([1, 1, 2, 2])],
                  mode="linear", coordinate_transformation_mode="half_pixel")


def shifted_samples(net, x, r):
    """The map shifted by whole pixels, up to r in each direction (0 beyond
    its edge): answers shift(dy, dx), the map whose pixel holds the map's
    pixel dy rows down and dx columns right of it, a slice of the map padded
    with zeros (far less work than a convolution that picks it)."""
    padded = net.op("Pad", [x, net.const(np.array([0, 0, r, r, 0, 0, r, r]), np.int64)], mode="constant")
    axes = net.const([2, 3], np.int64)

    def shift(dy, dx):
        ends = [dy - r or 2 ** 30, dx - r or 2 ** 30]
        return net.op("Slice", [padded, net.const([r + dy, r + dx], np.int64), net.const(ends, np.int64), axes])

    return shift


def grid_samples(net, x, r):
    """The samples of a map r pixels from each pixel (0 beyond its edge):
    answers sample(i, j), the map shifted to the sample in row i and column
    j (0..2) of the 3 x 3 grid around the pixel."""
    shift = shifted_samples(net, x, r)
    return lambda i, j: shift((i - 1) * r, (j - 1) * r)


def ring_min(net, x, r):
    """The smallest of the eight samples r pixels around each pixel of a
    one-channel map (0 beyond its edge)."""
    sample = grid_samples(net, net.scalar(x, -1.0, 0.0), r)
    ring = [sample(i, j) for i in range(3) for j in range(3) if (i, j) != (1, 1)]
    return net.scalar(net.op("Max", ring), -1.0, 0.0)


def ring_samples(net, x, r, count=8):
    """The samples of a one-channel map at `count` directions r pixels
    around each pixel, rounded to whole pixels (0 beyond the map's edge),
    starting to the right and turning clockwise (sample k + count / 2 is
    opposite sample k)."""
    shift = shifted_samples(net, x, r)
    angles = [2.0 * np.pi * k / count for k in range(count)]
    return [shift(int(round(r * np.sin(a))), int(round(r * np.cos(a)))) for a in angles]


def worst_of_opposites(net, ring):
    """Of ring samples (ring_samples's order), the larger of each pair of
    opposite samples, and the smallest of those over the directions: a
    feature on one side of a pixel does not lower it, a line through the
    pixel (low on both sides along it) does."""
    half = len(ring) // 2
    return net.op("Min", [net.op("Max", [ring[k], ring[k + half]]) for k in range(half)])


def compact_spots(net, soft, centre, rings, shallow, full, deepest, widen, sloped=False, ends=0.2, level=False,
                  beside=None, loose_ends=None):
    """Where a blurred luma map holds compact dark spots: answers, per
    (outer, inner) pair of radii, (weight, depth). Along each of eight
    directions the lighter of the two samples of `soft` `outer` pixels away
    on either side is the surround, so that a fold, an eye or a shadow on one
    side does not hide a spot while a line through the pixel (dark on both
    sides along it) does; the smallest over the directions, less the pixel's
    own (centre, blurred less), is the depth. The end of a line is dark on
    one side only, so the spot must also be lighter than the pixel, by at
    least `ends` of its depth, in every one of the eight directions at `outer`
    or at `inner` pixels (skin between a spot and a feature beside it, or a
    shadow lighter than the spot, passes; a line going on as dark does not),
    and even on the ring `inner` pixels out (all of it inside the spot or all
    outside; a short dash is dark along it and light across it; with
    `sloped`, opposite samples are averaged so that an even slope of the
    skin's lightness does not count). The weight rises from depth `shallow`
    to `full` (pores stay out), falls to 0 from `deepest` to 20 levels more
    (pupils, nostrils) and is widened by `widen` pixels so that a spot's rim
    goes with it. With `level`, each pair also carries the mean of the ring
    less the pixel: a lift that is not to leave a pale dot on uneven skin
    goes no higher than that. With `beside`, a direction also passes the
    line-end test where it or a direction next to it is darker than the
    pixel by `beside` of its depth and 2 levels more while the samples across
    it are no darker than the pixel: a spot against the darker edge of a lid,
    a fold or the mouth's corner, with skin on both sides along that edge (a
    line going on as dark as the pixel, or a pixel on the edge of a slanting
    fold, is no such spot); and samples darker than the pixel count at its
    level in the mean, so that the feature does not hold the lift down.
    With `loose_ends`, each pair also carries (last) the weight the same
    spots get when the line-end test asks only for that share of the depth,
    from the same samples."""
    found = []
    for outer, inner in rings:
        ring, near = ring_samples(net, soft, outer), ring_samples(net, soft, inner)
        half = len(ring) // 2
        depth = net.sub(worst_of_opposites(net, ring), centre)
        samples = ring if beside is None else [net.op("Max", [r, centre]) for r in ring]
        mean = net.sub(net.scalar(net.op("Sum", samples), 1.0 / len(ring), 0.0), centre) if level else None
        lightest = [net.op("Max", [far, close]) for far, close in zip(ring, near)]
        if beside is not None:
            # Each test is a level that passes the ramp below once it is
            # above centre + ends depth: a darker direction (centre - beside
            # depth - 2 - its darkest sample) and the samples across it (their
            # darkest + 6 levels of slack) are raised by that, so that a
            # direction takes the best of its own lightest sample and its
            # own or its neighbours' darker feature in one Max.
            count = len(ring)
            raised = net.add(net.scalar(centre, 2.0, -2.0), net.scalar(depth, ends - beside, 0.0))
            darkest = [net.op("Min", [far, close]) for far, close in zip(ring, near)]
            slack = net.scalar(depth, ends, 6.0)
            across = [net.add(net.op("Min", [darkest[(k + 2) % count], darkest[k - 2]]), slack) for k in range(half)]
            excused = [net.op("Min", [net.sub(raised, darkest[k]), across[k % half]]) for k in range(count)]
            lightest = [net.op("Max", [lightest[k], excused[k - 1], excused[k], excused[(k + 1) % count]])
                        for k in range(count)]
        floor = net.sub(net.op("Min", lightest), centre)
        if sloped:
            near = [net.scalar(net.add(near[k], near[k + 4]), 0.5, 0.0) for k in range(4)]
        uneven = net.sub(net.op("Max", near), net.op("Min", near))
        even = net.ramp(net.sub(depth, net.scalar(uneven, 1.5, 0.0)), 0.0, 4.0)
        deep = net.ramp(depth, shallow, full)
        not_too_deep = net.ramp(net.scalar(depth, -1.0, 0.0), -deepest - 20.0, -deepest)

        def weight_for(share):
            ended = net.ramp(net.sub(floor, net.scalar(depth, share, 0.0)), 0.0, 3.0)
            return widened(net, net.mul(net.mul(deep, net.mul(even, ended)), not_too_deep), widen)

        found.append((weight_for(ends), depth) + ((mean,) if level else ()) +
                     ((weight_for(loose_ends),) if loose_ends is not None else ()))
    return found


def widened(net, x, widen):
    """The largest of a one-channel map within `widen` pixels (a square)."""
    if widen == 0:
        return x
    k = 2 * widen + 1
    return net.op("MaxPool", [x], kernel_shape=[k, k], pads=[widen] * 4, strides=[1, 1])


def spot_depth(net, soft, centre, r):
    """Where luma holds a dark spot: along each of four directions the mean
    of the two samples r pixels away is brighter than the pixel; the smallest
    of these four differences is its depth. A fold or a shadow on one side
    lowers one direction by half its own depth, but a line is as dark as the
    pixel on both sides along its own direction, and the end of a line half
    so. The range of the four (their spread) tells whether the surround is
    even. Luma is blurred first so that skin texture does not decide, the
    samples (soft) more than the pixel (centre, blurred less or not at all),
    which keeps small spots deep; a thin line's end then looks more like a
    spot, which the evenness test of spot_weight answers. Rings of one blur
    share it. Answers (depth, spread)."""
    sample = grid_samples(net, soft, r)
    # Pairs of opposite samples: the two diagonals, down and across.
    pairs = [((0, 0), (2, 2)), ((0, 1), (2, 1)), ((0, 2), (2, 0)), ((1, 0), (1, 2))]
    contrast = [net.sub(net.scalar(net.add(sample(*a), sample(*b)), 0.5, 0.0), centre) for a, b in pairs]
    depth = net.op("Min", contrast)
    spread = net.sub(net.op("Max", contrast), depth)
    return depth, spread


def spot_weight(net, depth, spread, shallow, full, widen):
    """1 on a spot at least `full` deep (0 below `shallow`, and beyond 80
    levels: pupils, nostrils) whose surround is even compared with its depth
    (depth less 1.6 times the spread at least 9 levels; the end of a brow or
    a lash line is half as dark along the line as across it), widened by
    `widen` pixels so that its rim goes with it."""
    even = net.ramp(net.sub(depth, net.scalar(spread, 1.6, 0.0)), 3.0, 9.0)
    weight = net.mul(net.mul(net.ramp(depth, shallow, full), net.ramp(net.scalar(depth, -1.0, 0.0), -80.0, -60.0)),
                     even)
    return widened(net, weight, widen)


# Strand density (share of a neighbourhood on thin light lines) above which
# a pixel is fur rather than skin, and the penalty per unit beyond it.
STRAND_FIELD = 0.045
STRAND_GAIN = 12.0
# The skin mask's feather (a blur) and how far it is moved inwards, in
# pixels of the mask's half-size grid.
FEATHER = 3.5
FEATHER_IN = 4


# The spot rings of the skin mask, (outer, inner) radii on its half-size
# grid: spots from a pixel to some 24 pixels of the network's input across.
SKIN_SPOT_RINGS = ((3, 2), (5, 3), (8, 4), (12, 6))
# How far the filled spot reaches beyond where it was found, per ring, on the
# same grid: over its rim and the feather's inward shrink. Spots of the 8-pixel
# ring (a few pixels of a small face) reach furthest, so that their rim is as
# much skin as their centre (a narrower fill leaves a darker ring around the
# lifted centre); the 5-pixel ring reaches least, as the ends of a brow-like
# line pass for its spots, and the largest ring little, as the corners of a
# small mouth do.
SKIN_SPOT_WIDEN = (3, 2, 7, 3)


# The skin patch's frame (320 x 320): eye centres, mouth corners, and the
# face oval of the skin prior; and where the nostrils of real faces fall
# on it (the darkest points of the four quality-set faces measured all lie
# within 2 pixels of these).
SKIN_PATCH = 320.0
SKIN_PATCH_EYES = ((124.6875, 129.375), (196.875, 129.375))
SKIN_PATCH_MOUTH = ((134.375, 206.875), (186.25, 206.875))
SKIN_PATCH_OVAL = (160.6, 160.0, 84.0, 104.0)
SKIN_PATCH_NOSTRILS = ((147.5, 183.5), (174.5, 183.5))
# The face's own skin colour on a face patch (see face_reference): how far
# from the cheeks' chroma a pixel still counts (in radii of the skin
# cluster), how much darker than the cheeks the eyes must be (levels: no
# reference below the first, full above the second), how far outside the
# cluster the cheeks may lie (score below 0 down to -REF_LOOSE, then fading
# over one more unit) and from which score of the cheeks inside the cluster
# the reference is left out (the fixed cluster holds such a face; fading
# over 0.2 below it).
REF_RADIUS = 0.6
REF_DARK = (8.0, 20.0)
REF_LOOSE = 0.5
REF_HELD = 0.55
# On a face patch's cheeks and chin the skin cluster is wider across
# (CHEEK_SKIN_WIDTH instead of SKIN_WIDTH), so that a chin or a cheek a
# little greyer or bluer than the rest of the face (lit by daylight from one
# side, or simply paler there) is still skin. Not at the pale end of the
# cluster, where light teeth lie (the wider test fades out as the position
# along the long axis falls from CHEEK_SKIN_PALE[1] to CHEEK_SKIN_PALE[0]),
# and only where a pixel is as light as its surround (full within
# CHEEK_SKIN_EVEN[0] levels of it, gone at CHEEK_SKIN_EVEN[1]): folds and
# lines are darker and keep their holes, teeth between the lips are lighter
# and stay out.
CHEEK_SKIN_WIDTH = 15.0
CHEEK_SKIN_PALE = (-0.6, -0.4)
CHEEK_SKIN_EVEN = (3.0, 8.0)
# Blemishes whose darkness and detail do not count against the skin:
# (ring radius, widening) on the half-size grid. A larger ring would take
# a short dash (a painted line, a crease) for a spot; larger spots are the
# compact spot fill's (SKIN_SPOT_RINGS).
BLEMISH_RINGS = ((5, 1),)
# On a face patch's cheeks and chin, the compact spot fill's ring that finds
# a spot beside a shadow, and how much lighter than the spot (a share of its
# depth) the shadow's side need be there; elsewhere the fill asks for 0.7.
CHEEK_SPOT_RING = (8, 4)
CHEEK_SPOT_ENDS = 0.2


def patch_frame(h, w):
    """Where a face patch's template points fall on a map of (h, w) that
    holds the 320-pixel skin patch fitted to its shorter side and centred:
    answers (eyes, mouth corners, eye distance, oval (cx, cy, ax, ay),
    nostrils)."""
    side = min(h, w)
    scale = side / SKIN_PATCH
    oy, ox = (h - side) / 2.0, (w - side) / 2.0
    at = lambda p: (ox + p[0] * scale, oy + p[1] * scale)
    eyes = [at(p) for p in SKIN_PATCH_EYES]
    mouth = [at(p) for p in SKIN_PATCH_MOUTH]
    nostrils = [at(p) for p in SKIN_PATCH_NOSTRILS]
    cx, cy, ax, ay = SKIN_PATCH_OVAL
    oval = (ox + cx * scale, oy + cy * scale, ax * scale, ay * scale)
    return eyes, mouth, eyes[1][0] - eyes[0][0], oval, nostrils


def cheek_map(h, w):
    """On a face patch's frame, 1 over the cheeks and the chin: the face
    oval less the eyes with their lids and brows and less the mouth with its
    corners, each faded over its rim."""
    eyes, mouth, d, oval, _ = patch_frame(h, w)
    area = full_ellipse(h, w, *oval)
    for ex, ey in eyes:
        area *= 1.0 - full_ellipse(h, w, ex, ey, 0.45 * d, 0.32 * d)
    mx, my = (mouth[0][0] + mouth[1][0]) / 2.0, (mouth[0][1] + mouth[1][1]) / 2.0
    return area * (1.0 - full_ellipse(h, w, mx, my, 0.55 * d, 0.35 * d))


def nostril_map(h, w):
    """On a face patch's frame, 1 over the nostrils (an oval 0.3 by 0.22 eye
    distances across round each, which holds them on faces turned a little
    or smiling), faded over its rim."""
    _, _, d, _, nostrils = patch_frame(h, w)
    return np.maximum(*[full_ellipse(h, w, nx, ny, 0.15 * d, 0.11 * d) for nx, ny in nostrils])


def face_reference(net, y, uv, size):
    """On a face patch (the skin network's input holds the 320-pixel skin
    patch fitted to its shorter side and centred), the face's own skin
    colour: where the template's eyes are darker than its cheeks (a face is
    there) and the cheeks' mean chroma is near the skin cluster, the pixels
    of the face oval whose chroma is near the cheeks' are skin too, however
    the light or the camera cast them. Answers a chroma score in the units
    of skin_chroma's, 0 or below elsewhere. `uv` is the chroma in the skin
    cluster's axes (skin_chroma's with_uv), `size` the map's (h, w). Also
    answers whether a face is there at all (1 x 1: from 0 where the eyes
    are no darker than the cheeks to 1 where they are REF_DARK[1] darker)."""
    h, w = size
    ((lx, ly), (rx, ry)), ((mlx, mly), (mrx, mry)), d, oval, _ = patch_frame(h, w)
    cheek_y = (ly + mly) / 2.0 + 0.05 * d
    cheeks = [((lx + mlx) / 2.0 - 0.12 * d, cheek_y), ((rx + mrx) / 2.0 + 0.12 * d, cheek_y)]

    def mean_in(x, channels, points, radius):
        m = sum(soft_ellipse(h, w, px, py, radius, radius) for px, py in points)
        return net.op("GlobalAveragePool", [net.mul(x, net.plane_map(m / m.mean(), channels))])

    dark = net.sub(mean_in(y, 1, cheeks, 0.18 * d), mean_in(y, 1, [(lx, ly), (rx, ry)], 0.14 * d))
    ref = mean_in(uv, 2, cheeks, 0.18 * d)
    loose = net.affine(net.mul(ref, ref), [[-1.0, -1.0]], [1.0])
    face = net.ramp(dark, *REF_DARK)
    gate = net.mul(face, net.ramp(loose, -REF_LOOSE - 1.0, -REF_LOOSE))
    gate = net.mul(gate, net.ramp(net.scalar(loose, -1.0, 0.0), -REF_HELD - 0.2, -REF_HELD))
    near = net.sub(uv, net.add(net.scalar(uv, 0.0, 0.0, 2), ref))
    score = net.affine(net.mul(near, near), [[-1.0 / REF_RADIUS ** 2, -1.0 / REF_RADIUS ** 2]], [1.0])
    area = full_ellipse(h, w, *oval)
    inside = net.mul(net.add(net.scalar(y, 0.0, 0.0), gate), net.plane_map(area, 1))
    # Outside the oval, or where there is no face or its cheeks are of no
    # skin colour, the answer is -1: no skin from here.
    return net.sub(net.mul(net.scalar(score, 1.0, 1.0), inside), net.scalar(inside, 0.0, 1.0)), face


def skin_mask(args, dims):
    """Skin probability: two class planes "not skin" (0) and "skin" whose
    softmax is the probability. A colour test on the skin cluster of the
    chroma plane (an ellipse along the light-to-tanned axis, narrow across it
    so that lips, wood and orange cloth fall outside; the chroma of dim
    pixels scaled up first; on a face patch also the face's own cheek colour,
    see face_reference), minus what skin is not:
    very dark or glaring pixels (nostrils, the inner mouth, pupils,
    highlights), pixels much darker than their surroundings (brows, lashes,
    lid lines), redder than their surroundings (lips) or busier than skin in
    lightness or redness (hair, fabric, wood grain), except where a dark spot
    sits on plain skin (a blemish is skin; a compact one of skin colour,
    when lifted to the lightness around it, takes the mask of the skin
    around it). The mask is smooth, so the test
    runs at half the input's size (pixels averaged by two) and its logit is
    enlarged back; the logit is held to -6..6, so the mask is exactly 0 away
    from skin, and its edge is feathered inwards (no cut-out borders)."""
    mean = np.array([123.675, 116.28, 103.53])
    normal = np.array([0.01712, 0.0175, 0.01743])
    net = Net(light=True)
    # Y, Cr, Cb in bytes from the ImageNet-normalised input, each the mean
    # of two by two pixels: one convolution of stride 2.
    order = [0, 2, 1]
    to_ycc = (TO_YCC / normal)[order]
    ycc = net.conv(args.input, np.tile(to_ycc[:, :, None, None] / 4.0, (1, 1, 2, 2)),
                   (TO_YCC.dot(mean) + np.array([0.0, 128.0, 128.0]))[order], strides=[2, 2])
    chroma, uv = skin_chroma(net, ycc, cr_first=True, with_uv=True)
    y = net.slice_channels(ycc, 0, 1)
    grid = [d // 2 for d in dims[2:]]
    reference, face = face_reference(net, y, uv, grid)
    chroma = net.op("Max", [chroma, reference])
    # The face gate as a plane, the cheeks and chin of a face patch, and
    # its nostrils: a nostril of a lit face is compact and no darker than a
    # deep mole, so the spot tests below could take it for a spot; filled, it
    # would take the colour of the skin around it (an orange smudge under the
    # nose). On a face patch no spot is found on the nostrils and no fill
    # reaches them.
    on_face = net.add(net.scalar(y, 0.0, 0.0), face)
    cheeks = net.mul(on_face, net.plane_map(cheek_map(*grid), 1))
    open_nostrils = net.scalar(net.mul(on_face, net.plane_map(nostril_map(*grid), 1)), -1.0, 1.0)
    y_cr = net.slice_channels(ycc, 0, 2)
    # Against the surround (3 pixels here): darker, redder; and how busy
    # lightness and redness are at the finest scale. The surround is smooth,
    # so it is blurred on a grid of twice the size and enlarged back.
    local = net.sub(y_cr, coarse_blur(net, y_cr, 2, 3.0))
    busy = net.blur(net.op("Abs", [net.sub(y_cr, net.blur(y_cr, 2, 0.7))]), 2, 1.25)
    # The wider cluster on the cheeks and chin (see CHEEK_SKIN_WIDTH): the
    # same score from the same axes, the one across shrunk.
    narrowing = (SKIN_WIDTH / CHEEK_SKIN_WIDTH) ** 2
    wide = net.affine(net.mul(uv, uv), [[-1.0, -narrowing]], [1.0])
    even, uneven = CHEEK_SKIN_EVEN
    off_level = net.op("Abs", [net.slice_channels(local, 0, 1)])
    widened_here = net.mul(cheeks, net.ramp(net.slice_channels(uv, 0, 1), *CHEEK_SKIN_PALE))
    widened_here = net.mul(widened_here, net.ramp(net.scalar(off_level, -1.0, 0.0), -uneven, -even))
    chroma = net.add(chroma, net.mul(widened_here, net.relu(net.sub(wide, chroma))))
    # Each penalty in the units of the chroma score: Y below 70, 10 levels
    # below the surround, fine detail above 3 in lightness or 1 in redness
    # (these three do not count on a blemish), then redder than the surround
    # by 4 and Y above 235 (these do).
    parts = net.concat([ycc, local, busy])  # Y Cr Cb, local Y Cr, busy Y Cr
    pen = net.relu(net.affine(parts, [[-1 / 25.0, 0, 0, 0, 0, 0, 0], [0, 0, 0, -1 / 12.0, 0, 0, 0],
                                      [0, 0, 0, 0, 0, 1 / 6.0, 0], [0, 0, 0, 0, 0, 0, 1 / 2.0],
                                      [0, 0, 0, 0, 1 / 6.0, 0, 0], [1 / 10.0, 0, 0, 0, 0, 0, 0]],
                              [70 / 25.0, -10 / 12.0, -3 / 6.0, -1.0 / 2.0, -4 / 6.0, -235 / 10.0]))
    sums = net.affine(pen, [[1.0, 1.0, 1.0, 1.0, 0.0, 0.0], [0.0, 0.0, 0.0, 0.0, 1.0, 1.0]], [0.0, 0.0])
    not_skin, always = net.slice_channels(sums, 0, 1), net.slice_channels(sums, 1, 1)
    # A blemish is skin: where a dark spot sits on plain skin (the spot
    # detector of the blemish network, with a ring of skin colour all round,
    # which an iris between the whites of the eye does not have) darkness and
    # detail do not count.
    # Spots up to about 8 pixels here (a small face seen whole, or most
    # spots; see BLEMISH_RINGS); larger ones are filled further down.
    blemishes = []
    soft = net.blur(y, 1, 1.25)
    for r, widen in BLEMISH_RINGS:
        depth, spread = spot_depth(net, soft, y, r)
        ring_skin = ring_min(net, chroma, r)
        blemishes.append(net.mul(spot_weight(net, depth, spread, 4.0, 10.0, widen), net.ramp(ring_skin, -0.6, -0.2)))
    blemish = net.op("Max", blemishes) if len(blemishes) > 1 else blemishes[0]
    not_skin = net.mul(not_skin, net.scalar(blemish, -1.0, 1.0))
    # Fur, whiskers and loose hair are strands: thin lines lighter than the
    # pixels on both sides across them but not along them (a ridge, not a
    # spot). Skin has such a line here and there (a highlight, the gap
    # between teeth), fur a whole field of them: where their density over
    # some five pixels stays above STRAND_FIELD even after the smallest over
    # seven by seven is taken (so that the strands of teeth, lashes or a
    # hair fringe do not reach the skin beside them), the pixel is not skin,
    # blemish or not. Out-of-focus fur of skin colour is as smooth as skin
    # but for its whiskers and strands.
    sample = grid_samples(net, y, 1)
    pairs = [((0, 0), (2, 2)), ((0, 1), (2, 1)), ((0, 2), (2, 0)), ((1, 0), (1, 2))]
    ridges = [net.op("Min", [net.sub(y, sample(*a)), net.sub(y, sample(*b))]) for a, b in pairs]
    line = net.sub(net.op("Max", ridges), net.relu(net.op("Min", ridges)))
    field = net.scalar(net.blur(net.ramp(line, 1.5, 5.0), 1, 2.0), -1.0, 0.0)
    for _ in range(3):
        field = net.op("MaxPool", [field], kernel_shape=[3, 3], pads=[1] * 4, strides=[1, 1])
    strands = net.relu(net.scalar(field, -STRAND_GAIN, -STRAND_GAIN * STRAND_FIELD))
    always = net.add(always, strands)
    score = net.sub(chroma, net.add(not_skin, always))
    # An opening (the smallest over 3 pixels, then the largest) drops thin
    # skin-coloured streaks and rims (the edge of a cup, a blend of two
    # colours along an outline); skin comes in areas.
    score = net.scalar(net.op("MaxPool", [net.scalar(score, -1.0, 0.0)], kernel_shape=[3, 3], pads=[1, 1, 1, 1],
                              strides=[1, 1]), -1.0, 0.0)
    score = net.op("MaxPool", [score], kernel_shape=[3, 3], pads=[1, 1, 1, 1], strides=[1, 1])
    # Then the skin is shrunk by a pixel and its edge softened, so that the
    # smoothing under the mask does not draw the dark of a brow, a fold or a
    # nostril into the skin beside it.
    score = net.scalar(net.op("MaxPool", [net.scalar(score, -1.0, 0.0)], kernel_shape=[3, 3], pads=[1, 1, 1, 1],
                              strides=[1, 1]), -1.0, 0.0)
    score = net.blur(score, 1, 1.0)
    # Half way (127) at a score of 0.25, so that colours on the rim of the
    # cluster (warm greys, beige walls) give exactly 0.
    logit = net.clamp(net.scalar(score, 12.0, -3.0), -6.0, 6.0)
    # A compact dark spot (a blemish, a mole) is skin: its darkness and its
    # greyer colour (a darker spot of the same hue is nearer grey in Cb and
    # Cr) fail the tests above, and the feather below would widen the hole
    # and fade the mask on a spot beside a fold or an eye. Where the spot
    # detector finds one that is of skin colour once lifted to its ring's
    # lightness (its chroma scaled with it; the corners of an eye, its
    # white and the lips are not), the mask takes the logit of the skin
    # around it at the ring that found it, after the feather and over its
    # ring's SKIN_SPOT_WIDEN pixels more: along each of eight directions the
    # better of the two samples on either side, the worst of the eight (so a spot
    # beside an eye keeps the skin on its other side, while an iris between
    # the corners of its eye does not count). Lines, lids, eyes and the
    # mouth are no such spots and keep their holes and feathered edges.
    centre = net.blur(y, 1, 0.7)
    cheek_ring = SKIN_SPOT_RINGS.index(CHEEK_SPOT_RING)
    others = SKIN_SPOT_RINGS[:cheek_ring] + SKIN_SPOT_RINGS[cheek_ring + 1:]
    spots = compact_spots(net, soft, centre, others, 4.0, 10.0, 45.0, 0, ends=0.7)
    # On the cheeks and the chin of a face patch a spot may sit beside a
    # shadow or the soft side of a fold that is only a little lighter than
    # the spot itself; there the line-end test asks for CHEEK_SPOT_ENDS of the
    # depth. Near the eyes and the mouth, and where no face is seen, it stays
    # strict: the corners of an eye, of the lips or of a tooth gap would pass.
    (strict, depth, loose), = compact_spots(net, soft, centre, [CHEEK_SPOT_RING], 4.0, 10.0, 45.0, 0, ends=0.7,
                                           loose_ends=CHEEK_SPOT_ENDS)
    spots.insert(cheek_ring, (net.op("Max", [strict, net.mul(loose, cheeks)]), depth))
    lift = net.op("Max", [net.mul(w, net.relu(d)) for w, d in spots])
    gain = net.op("Div", [lift, net.at_least(centre, 16.0)])
    lifted = net.add(ycc, net.mul(net.affine(ycc, np.eye(3), [0.0, -128.0, -128.0]), net.concat([gain] * 3)))
    # Of skin colour once lifted, and not on a nostril: where a spot counts.
    counts = net.mul(net.ramp(skin_chroma(net, lifted, cr_first=True), 0.1, 0.4), open_nostrils)
    above = net.scalar(logit, 1.0, 6.0)  # 0..12, and 0 beyond the edge
    fills = []
    for ((outer, _), (weight, _), widen) in zip(SKIN_SPOT_RINGS, spots, SKIN_SPOT_WIDEN):
        around = worst_of_opposites(net, ring_samples(net, above, outer))
        fills.append(widened(net, net.mul(net.mul(weight, counts), around), widen))
    fill = net.mul(net.op("Max", fills), open_nostrils)
    fill = net.blur(net.op("AveragePool", [fill], kernel_shape=[2, 2], strides=[2, 2]), 1, 1.0)
    # The logit, held to -6..6 (0 and 254 in bytes), is then feathered
    # inwards: shrunk by FEATHER_IN pixels and blurred, so that the mask rises
    # from 0 at the skin's edge to full over some fifteen pixels of the input and
    # whatever is laid on the skin fades out towards the brows, lids,
    # nostrils and lips instead of ending at a cut-out edge, without
    # reaching further into them than before.
    # The shrinking is FEATHER_IN smallest-of-three-by-three steps (cheaper
    # than one wide window); the blur is smooth work, so it runs on a grid
    # of twice the size again (means of two by two) and the result is
    # enlarged four times back to the input.
    neg = net.scalar(logit, -1.0, 0.0)
    for _ in range(FEATHER_IN):
        neg = net.op("MaxPool", [neg], kernel_shape=[3, 3], pads=[1] * 4, strides=[1, 1])
    neg = net.op("AveragePool", [neg], kernel_shape=[2, 2], strides=[2, 2])
    logit = net.blur(net.scalar(neg, -1.0, 0.0), 1, FEATHER / 2.0)
    logit = net.add(logit, net.relu(net.sub(net.scalar(fill, 1.0, -6.0), logit)))
    full = net.op("Resize", [logit, net.const([]), net.const([1, 1, 4, 4])], mode="linear",
                  coordinate_transformation_mode="half_pixel")
    zero = net.sub(full, full)
    net.concat([zero, full], args.output)
    out = value_info(args.output, [dims[0], 2] + dims[2:])
    return net.nodes, net.inits, [value_info(args.input, dims)], [out]


# The blemish network's second spot finder: (outer, inner) ring radii in
# pixels of the photo, the depth where a spot starts to count and where it
# counts fully (the smallest ring asks for more, so that pores stay).
SPOT_RINGS = (((3, 2), 10.0, 18.0), ((5, 3), 7.0, 14.0), ((8, 4), 7.0, 14.0), ((12, 6), 7.0, 14.0))
# How much darker than a spot, as a share of its depth, a feature beside it
# must be for the spot to count although it touches the feature.
SPOT_BESIDE = 0.5
# The blur (sigma in pixels) of the skin's colour that the light added to a
# spot takes.
SPOT_TINT = 4.0


def spot_remove(args, dims):
    """Blemishes: a pixel that is darker (by more than 6 levels) than the
    mean of the two samples r pixels away along each of four directions,
    where those means agree with each other (their spread well below the
    depth: plain skin around), is a spot and takes the colour of the ring of
    samples. Lines and edges (brows, lashes, lip lines, hair) are as dark as
    the pixel on both sides along their own direction, and a line's end half
    so, so they are left as they are; very deep spots (pupils, nostrils: 80
    levels and more) are left too. Three rings, 3, 6 and 10 pixels: a spot
    of a few pixels near a feature or among freckles is found by the near
    ring (whose samples fall between the freckles and short of an eye or a
    fold the farther rings reach on a small face), larger ones by the farther
    rings; each spot takes the colour of the farthest ring that found it
    (its ring lies surely outside). The near ring asks for a deeper spot
    (10 to 18 levels), so that pores stay. The weight is widened by three
    pixels (two for the near ring) so that a spot's rim goes with it.
    A second finder (compact_spots, eight directions a ring) takes the spots
    these miss: beside a fold, an eye or a shadow on one side, or against the
    darker edge of a lid, a fold or the mouth's corner; see below."""
    net = Net(light=True, means=False)
    rgb = from_signed(net, args.input)
    soft = net.blur(rgb, 3, 1.0)
    y = net.affine(rgb, TO_YCC[:1], [0.0])
    ring = np.zeros((3, 1, 3, 3))
    ring[:, 0] = 1.0 / 8.0
    ring[:, 0, 1, 1] = 0.0
    weights, changes = [], []
    # Ring radius, blur of the ring samples and of the pixel, the depth
    # where the weight starts and where it is full, and the widening.
    blurred = {sigma: net.blur(y, 1, sigma) for sigma in (1.8, 1.0, 0.8, 0.6)}
    for r, ring_blur, centre_blur, shallow, full, widen in ((10, 1.8, 1.0, 6.0, 14.0, 3), (6, 1.8, 1.0, 6.0, 14.0, 3),
                                                            (3, 0.8, 0.6, 10.0, 18.0, 2)):
        depth, spread = spot_depth(net, blurred[ring_blur], blurred[centre_blur], r)
        w = spot_weight(net, depth, spread, shallow, full, widen)
        surround = net.conv(soft, ring, group=3, dilations=[r, r], pads=[r, r, r, r])
        weights.append(w)
        changes.append(net.mul(net.sub(surround, rgb), w))
    # Farthest ring first; each nearer ring adds its colour only where the
    # farther ones did not find the spot (then at its full weight).
    change, found = changes[0], weights[0]
    for w, c in zip(weights[1:], changes[1:]):
        alone = net.relu(net.sub(w, found))
        part = net.op("Div", [net.mul(c, alone), net.concat([net.scalar(w, 1.0, 1e-3)] * 3)])
        change = net.add(change, part)
        found = net.op("Max", [found, w])
    # The second finder's spots are lifted to their ring's lightness: the
    # lighter side, but no higher than half way to the ring's mean (a fold
    # or an eye on one side lowers the mean; uneven skin keeps no pale dot).
    # The smallest ring lifts every pixel all the way, so that a spot of a
    # few pixels goes whole; the larger ones lift in proportion to the
    # pixel's luma against the spot's blurred level, so that the skin's
    # texture inside a larger spot, and the edge of a line's end one of them
    # takes, stay. The light added has the colour of the skin around (its
    # chroma over luma, blurred wide): a spot of the skin's hue, only darker,
    # goes entirely, and a darker, more saturated shadow that is lifted does
    # not turn orange. Where both finders find a spot, the larger lift wins.
    centre = blurred[0.6]
    level = net.at_least(centre, 16.0)
    lifts = []
    for k, (ring, shallow, full) in enumerate(SPOT_RINGS):
        # The smallest ring's spots gain nothing from the test for a feature
        # beside them (measured), so it is left out there.
        (weight, depth, mean), = compact_spots(net, blurred[1.0], centre, [ring], shallow, full, 80.0, 3, sloped=True,
                                               level=True, beside=SPOT_BESIDE if k else None)
        target = net.op("Min", [depth, net.scalar(net.add(depth, mean), 0.5, 0.0)])
        if k == 0:
            lift = net.relu(net.add(target, net.sub(centre, y)))
        else:
            lift = net.mul(net.op("Div", [net.relu(target), level]), y)
        lifts.append(net.mul(weight, lift))
    lift = net.op("Max", lifts)
    tint = coarse_blur(net, rgb, 3, SPOT_TINT)
    tint_y = net.affine(tint, TO_YCC[:1], [0.0])
    colour = net.op("Div", [tint, net.concat([net.at_least(tint_y, 16.0)] * 3)])
    lifted = net.mul(colour, net.concat([lift] * 3))
    lighter = net.ramp(net.sub(lift, net.affine(change, TO_YCC[:1], [0.0])), 0.0, 2.0)
    change = net.add(change, net.mul(net.sub(lifted, change), net.concat([lighter] * 3)))
    rgb_to_signed(net, net.clamp(net.add(rgb, change), 0.0, 255.0, 3), args.output)
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


def grey_of(net, layer, gain, out):
    """The layer 128 + gain x `layer` (bytes) as the normalised three-channel
    output of the image runner, in one 1 x 1 convolution."""
    return net.conv(layer, np.full((3, 1, 1, 1), gain / 127.5), np.full(3, 128.0 / 127.5 - 1.0), out)


def levelling_layer(args, dims, fine, coarse, limit, gain):
    """A neutral-grey layer that evens lightness at one scale: 128 plus gain
    times the difference between a coarse and a fine blur of luma, where that
    difference is small (a blotch, a shadow); where it exceeds `limit` (eyes,
    brows, nostrils, the mouth) the layer stays 128. Texture finer than the
    fine blur is not in the layer, so the photo keeps it. A light graph: the
    coarse blur on a grid of twice the size, the fine one as repeated 3 x 3
    means."""
    net = Net(light=True)
    y = luma_of_signed(net, args.input)
    diff = net.sub(coarse_blur(net, y, 1, coarse), net.blur(y, 1, fine))
    keep = net.relu(net.scalar(net.op("Abs", [diff]), -1.0 / limit, 1.0))
    grey_of(net, net.mul(diff, keep), gain, args.output)
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


def even_tone(args, dims):
    """Even skin tone (whole photo fitted into 512 x 512): blotches of
    lightness between 1.5 and 10 pixels evened by a grey layer."""
    return levelling_layer(args, dims, 1.5, 10.0, 30.0, 3.5)


def dodge_burn(args, dims):
    """Neutral grey (512 x 512 face patch): dodge and burn of low-frequency
    lightness, 2 to 12 pixels, by a grey layer."""
    return levelling_layer(args, dims, 2.0, 12.0, 25.0, 2.0)


def wrinkle_layer(args, dims):
    """Wrinkles (384 x 384 face patch): a grey layer that lifts dark lines and
    shadows 1.5 to 35 levels below their 8-pixel surround; lighter detail and
    texture finer than 1.2 pixels are not in it (a light graph, as the
    levelling layers)."""
    net = Net(light=True)
    y = luma_of_signed(net, args.input)
    diff = net.sub(coarse_blur(net, y, 1, 8.0), net.blur(y, 1, 1.2))
    lift = net.mul(net.relu(net.scalar(diff, 1.0, -1.5)), net.relu(net.scalar(diff, -1.0 / 35.0, 1.0)))
    grey_of(net, lift, 2.2, args.output)
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


# Template points of the patches (eyes, nose, mouth corners) the maps are drawn on.
CONTOUR_TEMPLATE = (((149.625, 155.25), (236.25, 155.25)), (192.75, 192.375), ((161.25, 248.25), (223.5, 248.25)))
NEUTRAL_GREY_TEMPLATE = (((199.5, 207.0), (315.0, 207.0)), (257.0, 256.5), ((215.0, 331.0), (298.0, 331.0)))


def contour_light(args, dims):
    """Contour light (384 x 384 patch): a constant grey layer of the light
    map (forehead, nose bridge, cheekbones and chin up 30 levels, jaw sides and
    nose flanks down), whatever the photo."""
    net = Net(light=True)
    h, w = dims[2], dims[3]
    eyes, nose, mouth = CONTOUR_TEMPLATE
    layer = 128.0 + 30.0 * light_map(h, w, eyes, nose, mouth)
    zero = net.scalar(luma_of_signed(net, args.input), 0.0, 0.0)
    net.grey(net.add(zero, net.plane_map(layer, 1)), args.output)
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


def relight(args, dims):
    """Relight (512 x 512 neutral-grey patch): the face lit by the light map,
    each channel times 1 + 0.12 x map (texture kept, scaled with the light)."""
    net = Net()
    h, w = dims[2], dims[3]
    eyes, nose, mouth = NEUTRAL_GREY_TEMPLATE
    gain = 1.0 + 0.12 * light_map(h, w, eyes, nose, mouth)
    scaled_signed(net, args.input, gain, args.output)  # the runner clamps to bytes
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


def eyelid(args, dims):
    """Double eyelid (384 x 192 eyelid patch, outer corner (72, 148), upper
    lid (194, 95), inner corner (312, 160)): a soft crease line 20 pixels above
    the lid, the photo darkened by up to 22 % there (texture kept)."""
    net = Net()
    h, w = dims[2], dims[3]
    x0, y0, x1, y1, x2, y2 = 72.0, 148.0, 194.0, 95.0, 312.0, 160.0
    x = np.arange(w) + 0.5
    lid = (y0 * (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2)) + y1 * (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2))
           + y2 * (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1)))
    yy = np.arange(h)[:, None] + 0.5
    across = np.exp(-((yy - (lid[None, :] - 20.0)) ** 2) / (2.0 * 2.5 ** 2))
    half = (x2 - x0) / 2.0
    along = np.clip((half - np.abs(x - (x0 + x2) / 2.0)) / 40.0, 0.0, 1.0)[None, :]
    gain = 1.0 - 0.22 * across * along
    scaled_signed(net, args.input, gain, args.output)
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


def smile(args, dims):
    """Smile (512 x 512 smile patch, mouth corners (191.5, 343) and (333.5,
    343)): around each corner the photo is moved up by up to four pixels (a
    smooth displacement, resampled linearly between whole-row shifts), which
    lifts the corners; the pixels move rather than being mixed with a shifted
    copy, so the lips keep their edges. Only the band of rows that moves is
    worked on; the rows above and below it are the input's, passed through."""
    net = Net()
    h, w = dims[2], dims[3]
    most = 4
    lift = np.float32(5.0 * 0.8) * np.clip(soft_ellipse(h, w, 191.5, 336.0, 34.0, 26.0) +
                                           soft_ellipse(h, w, 333.5, 336.0, 34.0, 26.0), 0.0, 1.0).astype(np.float32)
    moved = np.nonzero(lift.max(axis=1) > 0)[0]
    top, bottom = int(moved[0]) // 8 * 8, min(h - most, (int(moved[-1]) + 8) // 8 * 8)
    axis = net.const([2], np.int64)

    def rows(first, end):
        return net.op("Slice", [args.input, net.const([first], np.int64), net.const([end], np.int64), axis])

    out = None
    for k in range(most + 1):
        # The weight of the photo shifted up by k rows: 1 - |d - k|, above 0.
        weight = np.maximum(np.float32(1.0) - np.abs(lift[top:bottom] - np.float32(k)), np.float32(0.0))
        term = net.mul(rows(top + k, bottom + k), net.plane_map(weight))
        out = term if out is None else net.add(out, term)
    net.op("Concat", [rows(0, top), out, rows(bottom, h)], args.output, axis=2)
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


# The teeth networks' whitening (see teeth): every channel of a tooth moves
# TEETH_NEUTRAL of the way up to its brightest channel (the yellow and red
# cast goes, and the tooth gets lighter, never greyer), and the whole tooth
# is lifted by TEETH_LIFT levels, by less on a dim tooth of a shaded face
# (TEETH_GAIN of its luma), on a light one (at most TEETH_SHOULDER of what its
# brightest channel has left to white, so that no channel reaches white and
# the tooth keeps some texture there) and on teeth already light for their
# face (at most TEETH_SHOULDER of what their luma has left below TEETH_GLOW
# times the patch's mean luma, so that the teeth of a dim face do not glow,
# even after the beautifying and the restoration network in turn). Natural
# teeth lie at 1.1 to 1.5 times that mean. A tooth is lighter than TEETH_LUMA
# and less red than TEETH_RED (Cr): warm teeth (Cr up to about 150) still
# count, lips and gums (Cr 160 and more) do not. The engine blends the result
# in by its mouth mask and the slider's share (0.4 at whitening 40).
TEETH_NEUTRAL = 0.9
TEETH_LIFT = 30.0
TEETH_GAIN = 0.3
TEETH_SHOULDER = 0.75
TEETH_GLOW = 1.75
TEETH_LUMA = 95.0
TEETH_RED = 152.0


def teeth(args, dims):
    """Teeth (mouth patch): bright pixels that are not red (teeth, not lips or
    gums) get whiter, per pixel, so the teeth keep their texture: their
    channels move most of the way up to the brightest one, and they get
    lighter by a fixed lift, less on dim teeth, below a shoulder under white
    and below a ceiling set by the patch's mean luma (see TEETH_NEUTRAL and
    the constants beside it). The runner clamps the result to bytes. NHWC
    inputs (the beautifying model) are turned to planes and back."""
    net = Net()
    nhwc = args.layout == "nhwc"
    x = net.op("Transpose", [args.input], perm=[0, 3, 1, 2]) if nhwc else args.input
    ycc = ycc_of_signed(net, x)
    # A tooth: luma above TEETH_LUMA and Cr below TEETH_RED, each a soft step
    # (half at the limit; the Cr step goes from 0.8 at 4 below to 0.2 at 4
    # above); the weaker of the two decides.
    steps = net.op("Sigmoid", [net.affine(ycc, [[0.1, 0, 0], [0, 0, -0.35]], [-0.1 * TEETH_LUMA, 0.35 * TEETH_RED])])
    tooth = net.op("ReduceMin", [steps], axes=[1], keepdims=1)
    # In signed units (a byte level is 1 / 127.5): the brightest channel,
    # the lift (the least of TEETH_LIFT, a share of the luma, a share of the
    # brightest channel's room to white and a share of the luma's room below
    # the face's ceiling), then each channel's change, with the one-channel
    # maps spread over three (OpenCV adds and subtracts only tensors of the
    # same channel count, and broadcasts only the second operand).
    top = net.op("ReduceMax", [x], axes=[1], keepdims=1)
    y = net.slice_channels(ycc, 0, 1)
    ceiling = net.scalar(net.op("GlobalAveragePool", [y]), TEETH_GLOW)
    below_ceiling = net.relu(net.scalar(net.sub(y, ceiling), -TEETH_SHOULDER / 127.5))
    lift = net.op("Min", [net.scalar(y, TEETH_GAIN / 127.5), net.scalar(top, -TEETH_SHOULDER, TEETH_SHOULDER),
                          below_ceiling])
    # min(lift, c) = c - relu(c - lift): OpenCV's Min takes no constant.
    cap = TEETH_LIFT / 127.5
    lift = net.scalar(net.relu(net.scalar(lift, -1.0, cap)), -1.0, cap)
    spread = np.ones((3, 1))
    toward_top = net.scalar(net.sub(x, net.affine(top, spread, np.zeros(3))), -TEETH_NEUTRAL, 0.0, 3)
    change = net.add(toward_top, net.affine(lift, spread, np.zeros(3)))
    whiter = net.add(x, net.mul(change, tooth), None if nhwc else args.output)
    if nhwc:
        net.op("Transpose", [whiter], args.output, perm=[0, 2, 3, 1])
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, dims)]


def hair_mask(args, dims):
    """Hair (NHWC, 0..1): dark, weakly coloured pixels that are not of skin
    colour; a sigmoid of the smaller of darkness (luma below 0.42) and
    greyness (saturation below 0.4), less a skin-colour score."""
    n, h, w, _ = dims
    net = Net(light=True)
    x = net.op("Transpose", [args.input], perm=[0, 3, 1, 2])
    ycc = net.affine(x, TO_YCC * 255.0, [0.0, 128.0, 128.0])
    y = net.slice_channels(ycc, 0, 1)
    dark = net.scalar(y, -1.0 / 20.0, 107.0 / 20.0)
    # Saturation as the larger of |Cb - 128| and |Cr - 128|.
    chroma = net.op("Abs", [net.scalar(net.slice_channels(ycc, 1, 2), 1.0, -128.0, 2)])
    sat = net.op("ReduceMax", [chroma], axes=[1], keepdims=1)
    grey = net.scalar(sat, -1.0 / 6.0, 30.0 / 6.0)
    skin = net.relu(skin_chroma(net, ycc, dim=False))
    logit = net.sub(net.op("Min", [dark, grey]), net.scalar(skin, 8.0, 0.0))
    net.op("Sigmoid", [logit], args.output)
    return net.nodes, net.inits, [value_info(args.input, dims)], [value_info(args.output, [n, 1, h, w])]


def hair_colour(args, dims):
    """Hair colour (NHWC photo "a_inputs" and hair mask "b_inputs", both
    -1..1): every pixel keeps its luma and takes the hair's mean chroma (the
    mask-weighted mean over the patch), so hair of several tints becomes one."""
    names = args.inputs.split(",")
    net = Net(light=True)
    a = net.op("Transpose", [names[0]], perm=[0, 3, 1, 2])
    b = net.op("Transpose", [names[1]], perm=[0, 3, 1, 2])
    ycc = ycc_of_signed(net, a)
    m = net.scalar(net.slice_channels(b, 0, 1), 0.5, 0.5)
    chroma = net.scalar(net.slice_channels(ycc, 1, 2), 1.0, -128.0, 2)
    weighted = net.op("GlobalAveragePool", [net.mul(chroma, m)])
    total = net.scalar(net.op("GlobalAveragePool", [m]), 1.0, 1e-4)
    mean = net.op("Div", [weighted, net.concat([total, total])])
    y = net.slice_channels(ycc, 0, 1)
    zero = net.scalar(net.slice_channels(ycc, 1, 2), 0.0, 0.0, 2)
    unified = net.concat([y, net.add(zero, mean)])
    rgb = net.affine(unified, TO_RGB, [0.0, 0.0, 0.0])
    signed = net.scalar(net.clamp(rgb, 0.0, 255.0, 3), 1.0 / 127.5, -1.0, 3)
    net.op("Transpose", [signed], args.output, perm=[0, 2, 3, 1])
    return net.nodes, net.inits, [value_info(nm, dims) for nm in names], [value_info(args.output, dims)]


def enlarge(args, dims):
    """Super-resolution (0..1 RGB in, -1..1 out): a bilinear four-times
    enlargement sharpened by a mild unsharp mask (amount 0.4, sigma 1.5)."""
    net = Net(light=True)
    signed = net.scalar(args.input, 2.0, -1.0, 3)
    big = net.op("Resize", [signed, net.const([]), net.const([1, 1, 4, 4])], mode="linear",
                 coordinate_transformation_mode="half_pixel")
    detail = net.sub(big, net.blur(big, 3, 1.5, radius=4))
    sharp = net.add(big, net.scalar(detail, 0.4, 0.0, 3))
    net.clamp(sharp, -1.0, 1.0, 3, args.output)
    out = value_info(args.output, [dims[0], 3, "h4", "w4"])
    return net.nodes, net.inits, [value_info(args.input, dims)], [out]


KINDS = {"skin-mask": skin_mask, "spot-remove": spot_remove, "even-tone": even_tone, "dodge-burn": dodge_burn,
         "wrinkle-layer": wrinkle_layer, "contour-light": contour_light, "relight": relight, "eyelid": eyelid,
         "smile": smile, "teeth": teeth, "hair-mask": hair_mask, "hair-colour": hair_colour, "enlarge": enlarge}
