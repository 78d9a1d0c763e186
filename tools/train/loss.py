"""Task-aligned assignment and the detection loss (GIoU for boxes, BCE for the class scores)."""

import torch
import torch.nn.functional as F


def box_iou_pairs(a, b, eps=1e-7):
    """IoU of corresponding boxes (xyxy), broadcasting over leading dimensions."""
    lt = torch.maximum(a[..., :2], b[..., :2])
    rb = torch.minimum(a[..., 2:], b[..., 2:])
    inter = (rb - lt).clamp(min=0).prod(-1)
    area_a = (a[..., 2:] - a[..., :2]).clamp(min=0).prod(-1)
    area_b = (b[..., 2:] - b[..., :2]).clamp(min=0).prod(-1)
    return inter / (area_a + area_b - inter + eps)


def giou_pairs(a, b, eps=1e-7):
    lt = torch.maximum(a[..., :2], b[..., :2])
    rb = torch.minimum(a[..., 2:], b[..., 2:])
    inter = (rb - lt).clamp(min=0).prod(-1)
    area_a = (a[..., 2:] - a[..., :2]).clamp(min=0).prod(-1)
    area_b = (b[..., 2:] - b[..., :2]).clamp(min=0).prod(-1)
    union = area_a + area_b - inter + eps
    hull = (torch.maximum(a[..., 2:], b[..., 2:]) - torch.minimum(a[..., :2], b[..., :2])).clamp(min=0).prod(-1) + eps
    return inter / union - (hull - union) / hull


@torch.no_grad()
def assign(scores, pred_boxes, points, point_strides, gt_boxes, gt_classes, topk=10, alpha=0.5, beta=6.0, eps=1e-9):
    """Task-aligned assignment. scores [B,N,C] (sigmoid), pred_boxes [B,N,4], points [N,2],
    point_strides [N], gt_boxes [B,M,4], gt_classes [B,M] (-1 = padding). Returns target boxes [B,N,4], target scores
    [B,N,C] and the foreground mask [B,N]."""
    b, n, c = scores.shape
    m = gt_boxes.shape[1]
    valid = gt_classes >= 0  # [B,M]
    # points inside each ground-truth box, the box widened to at least one stride of the point's
    # level so that a line thinner than a stride still has a row of candidates
    x, y, s = points[:, 0].view(1, 1, n), points[:, 1].view(1, 1, n), point_strides.view(1, 1, n)
    centre = (gt_boxes[..., :2] + gt_boxes[..., 2:]) / 2
    half = ((gt_boxes[..., 2:] - gt_boxes[..., :2]) / 2).unsqueeze(-1)  # [B,M,2,1]
    half_w, half_h = torch.maximum(half[:, :, 0], s / 2), torch.maximum(half[:, :, 1], s / 2)
    inside = ((x - centre[..., 0:1]).abs() < half_w) & ((y - centre[..., 1:2]).abs() < half_h)
    inside &= valid.unsqueeze(-1)  # [B,M,N]
    cls_index = gt_classes.clamp(min=0).unsqueeze(1).expand(b, n, m)  # [B,N,M]
    cls_scores = scores.gather(2, cls_index).permute(0, 2, 1)  # [B,M,N]
    ious = box_iou_pairs(gt_boxes.unsqueeze(2), pred_boxes.unsqueeze(1)) * inside  # [B,M,N]
    align = cls_scores.pow(alpha) * ious.pow(beta) * inside
    # the top-k candidates of each ground truth; ties at zero alignment fall back to inside points
    k = min(topk, n)
    top_val, top_idx = (align + inside * eps).topk(k, dim=-1)
    pos = torch.zeros_like(inside)
    pos.scatter_(2, top_idx, top_val > 0)
    pos &= inside
    # a point claimed by several ground truths goes to the one its prediction overlaps most
    multi = pos.sum(1, keepdim=True) > 1  # [B,1,N]
    if multi.any():
        best = ((ious + eps) * pos).argmax(1, keepdim=True)  # [B,1,N]
        only_best = torch.zeros_like(pos).scatter_(1, best, True)
        pos = torch.where(multi, only_best & pos, pos)
    fg = pos.any(1)  # [B,N]
    gt_idx = pos.float().argmax(1)  # [B,N]
    target_boxes = gt_boxes.gather(1, gt_idx.unsqueeze(-1).expand(b, n, 4))
    target_cls = gt_classes.clamp(min=0).gather(1, gt_idx)
    # soft class targets: alignment normalised per ground truth to its best IoU
    align = align * pos
    norm = (align * ious.amax(-1, keepdim=True) / (align.amax(-1, keepdim=True) + eps)).amax(1)  # [B,N]
    target_scores = F.one_hot(target_cls, c).float() * (norm * fg).unsqueeze(-1)
    return target_boxes, target_scores, fg


def detection_loss(dist, logits, points, point_strides, gt_boxes, gt_classes, box_gain=5.0, cls_gain=1.0):
    """dist [B,N,4] ltrb pixels, logits [B,N,C]; returns (total, box part, class part). The class
    target of an assigned point is 1 (plain BCE); the box term is the mean GIoU loss over the
    assigned points."""
    p = points.unsqueeze(0)
    pred_boxes = torch.cat((p - dist[..., :2], p + dist[..., 2:]), -1)
    target_boxes, target_scores, fg = assign(logits.detach().sigmoid(), pred_boxes.detach(), points, point_strides,
                                             gt_boxes, gt_classes)
    num_fg = fg.sum().clamp(min=1).float()
    hard = (target_scores > 0).float()
    cls_loss = F.binary_cross_entropy_with_logits(logits, hard, reduction="sum") / num_fg
    if fg.any():
        box_loss = (1.0 - giou_pairs(pred_boxes[fg], target_boxes[fg])).mean()
    else:
        box_loss = dist.sum() * 0.0
    return box_gain * box_loss + cls_gain * cls_loss, box_loss.detach(), cls_loss.detach()
