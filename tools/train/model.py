"""A small anchor-free detector: Conv-BN-SiLU backbone, top-down feature pyramid, one light head
per output scale (strides 8, 16, 32) predicting box side distances and class logits."""

import torch
import torch.nn as nn
import torch.nn.functional as F

IMGSZ = 480
STRIDES = (8, 16, 32)
NAMES = ("dialogue", "ui-desc", "line")


class Conv(nn.Module):
    """Convolution, batch norm, SiLU."""

    def __init__(self, c_in, c_out, k=3, s=1):
        super().__init__()
        self.conv = nn.Conv2d(c_in, c_out, k, s, k // 2, bias=False)
        self.bn = nn.BatchNorm2d(c_out, eps=1e-3, momentum=0.1)
        self.act = nn.SiLU()

    def forward(self, x):
        return self.act(self.bn(self.conv(x)))


class Residual(nn.Module):
    """Two 3x3 convolutions with a shortcut."""

    def __init__(self, c):
        super().__init__()
        self.a = Conv(c, c, 3)
        self.b = Conv(c, c, 3)

    def forward(self, x):
        return x + self.b(self.a(x))


class Pool(nn.Module):
    """Spatial pyramid pooling (fast form): widens the receptive field of the coarsest level."""

    def __init__(self, c):
        super().__init__()
        self.reduce = Conv(c, c // 2, 1)
        self.merge = Conv(c * 2, c, 1)

    def forward(self, x):
        x = self.reduce(x)
        y1 = F.max_pool2d(x, 5, 1, 2)
        y2 = F.max_pool2d(y1, 5, 1, 2)
        y3 = F.max_pool2d(y2, 5, 1, 2)
        return self.merge(torch.cat((x, y1, y2, y3), 1))


class Head(nn.Module):
    """One output scale: a shared 3x3 convolution, then 1x1 projections to 4 distances and the
    class logits."""

    def __init__(self, c, num_classes):
        super().__init__()
        self.stem = Conv(c, c, 3)
        self.reg = nn.Conv2d(c, 4, 1)
        self.cls = nn.Conv2d(c, num_classes, 1)

    def forward(self, x):
        x = self.stem(x)
        return self.reg(x), self.cls(x)


class Detector(nn.Module):
    def __init__(self, num_classes=len(NAMES), width=(8, 24, 32, 48, 96)):
        super().__init__()
        c1, c2, c3, c4, c5 = width
        self.num_classes = num_classes
        self.stage1 = Conv(3, c1, 3, 2)  # 240
        self.stage2 = Conv(c1, c2, 3, 2)  # 120
        self.stage3 = nn.Sequential(Conv(c2, c3, 3, 2), Residual(c3))  # 60, stride 8
        self.stage4 = nn.Sequential(Conv(c3, c4, 3, 2), Residual(c4))  # 30, stride 16
        self.stage5 = nn.Sequential(Conv(c4, c5, 3, 2), Residual(c5), Pool(c5))  # 15, stride 32
        self.lat5 = Conv(c5, c4, 1)
        self.top4 = Conv(c4 * 2, c4, 1)
        self.lat4 = Conv(c4, c3, 1)
        self.top3 = Conv(c3 * 2, c3, 1)
        self.heads = nn.ModuleList([Head(c3, num_classes), Head(c4, num_classes), Head(c5, num_classes)])
        self._init_bias()

    def _init_bias(self):
        for head in self.heads:
            nn.init.constant_(head.cls.bias, -4.6)  # prior of about 1 %
            nn.init.constant_(head.reg.bias, 1.0)  # boxes start a few strides wide

    def features(self, x):
        p3 = self.stage3(self.stage2(self.stage1(x)))
        p4 = self.stage4(p3)
        p5 = self.stage5(p4)
        n4 = self.top4(torch.cat((F.interpolate(self.lat5(p5), scale_factor=2.0, mode="nearest"), p4), 1))
        n3 = self.top3(torch.cat((F.interpolate(self.lat4(n4), scale_factor=2.0, mode="nearest"), p3), 1))
        return n3, n4, p5

    def forward(self, x):
        """Raw outputs per level: list of (distances [B,4,H,W] before softplus, logits [B,C,H,W])."""
        return [head(f) for head, f in zip(self.heads, self.features(x))]


def distances(raw_reg, stride):
    """Left, top, right, bottom distances in input pixels from the raw regression output."""
    return F.softplus(raw_reg) * stride


def anchor_points(imgsz=IMGSZ, strides=STRIDES, device="cpu"):
    """Cell centres of every level in input pixels, [N, 2], and each point's stride, [N]."""
    points, point_strides = [], []
    for s in strides:
        n = imgsz // s
        ys, xs = torch.meshgrid(torch.arange(n, device=device), torch.arange(n, device=device), indexing="ij")
        points.append(torch.stack(((xs.flatten() + 0.5) * s, (ys.flatten() + 0.5) * s), 1).float())
        point_strides.append(torch.full((n * n,), float(s), device=device))
    return torch.cat(points), torch.cat(point_strides)


def flatten_outputs(outputs):
    """Concatenates levels: distances [B,N,4] (pixels) and logits [B,N,C]."""
    dist, logits = [], []
    for (reg, cls), s in zip(outputs, STRIDES):
        b = reg.shape[0]
        dist.append(distances(reg, s).reshape(b, 4, -1))
        logits.append(cls.reshape(b, cls.shape[1], -1))
    return torch.cat(dist, 2).permute(0, 2, 1), torch.cat(logits, 2).permute(0, 2, 1)


class ExportWrapper(nn.Module):
    """The deployed graph: images [1,3,480,480] RGB 0..1 -> output0 [1, 4 + C, N] holding centre x,
    centre y, width, height in input pixels and the class scores after the sigmoid. Box decoding
    is a fixed 1x1 convolution of the distances plus a constant grid, so the graph stays within
    plain Conv/Add/Reshape/Concat operators."""

    def __init__(self, model, imgsz=IMGSZ):
        super().__init__()
        self.model = model
        self.imgsz = imgsz
        decode = torch.tensor(
            [[-0.5, 0.0, 0.5, 0.0], [0.0, -0.5, 0.0, 0.5], [1.0, 0.0, 1.0, 0.0], [0.0, 1.0, 0.0, 1.0]]
        )
        for i, s in enumerate(STRIDES):
            n = imgsz // s
            ys, xs = torch.meshgrid(torch.arange(n), torch.arange(n), indexing="ij")
            grid = torch.zeros(1, 4, n, n)
            grid[0, 0] = (xs + 0.5) * s
            grid[0, 1] = (ys + 0.5) * s
            self.register_buffer(f"grid{i}", grid)
            self.register_buffer(f"decode{i}", (decode * s).reshape(4, 4, 1, 1))

    def forward(self, x):
        outs = []
        for i, (reg, cls) in enumerate(self.model(x)):
            n = self.imgsz // STRIDES[i]
            box = F.conv2d(F.softplus(reg), getattr(self, f"decode{i}")) + getattr(self, f"grid{i}")
            outs.append(torch.cat((box, torch.sigmoid(cls)), 1).reshape(1, 4 + self.model.num_classes, n * n))
        return torch.cat(outs, 2)


def fuse_conv_bn(model):
    """Folds every batch norm into its convolution (in place) for export."""
    for m in model.modules():
        if isinstance(m, Conv) and isinstance(m.bn, nn.BatchNorm2d):
            conv, bn = m.conv, m.bn
            fused = nn.Conv2d(conv.in_channels, conv.out_channels, conv.kernel_size, conv.stride,
                              conv.padding, bias=True)
            scale = bn.weight / torch.sqrt(bn.running_var + bn.eps)
            fused.weight.data = conv.weight.data * scale.reshape(-1, 1, 1, 1)
            fused.bias.data = bn.bias.data - bn.running_mean * scale
            m.conv = fused
            m.bn = nn.Identity()
    return model


def folded_detector_from_onnx(path):
    """A detector with its batch norms folded away, holding the weights of an exported model
    (export.py keeps torch's parameter names): a later stage can go on from a shipped file."""
    import onnx
    from onnx import numpy_helper

    model = fuse_conv_bn(Detector())
    state = {t.name[len("model."):]: torch.from_numpy(numpy_helper.to_array(t).copy())
             for t in onnx.load(path).graph.initializer if t.name.startswith("model.")}
    model.load_state_dict(state)
    return model


def count_parameters(model):
    return sum(p.numel() for p in model.parameters())
