import * as echarts from 'echarts';
const c = echarts.init(null, null, { renderer: 'svg', ssr: true, width: 200, height: 100 });
try { console.log('before', c.convertToPixel({ xAxisIndex: 0 }, 1)); } catch (e) { console.log('throws before setOption:', e.message); }
c.setOption({ xAxis: { type: 'category', data: ['a', 'b'] }, yAxis: { type: 'value' }, series: [] });
console.log('after', c.convertToPixel({ xAxisIndex: 0 }, 1));
